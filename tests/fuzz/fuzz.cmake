# libFuzzer targets, built only on request: configure with clang++ and -DVRNHW_FUZZ=ON
# (scripts/fuzz.sh does both in build-fuzz/).
option(VRNHW_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VRNHW_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VRNHW_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -g -O1)
  # The reader is compiled into the target itself so that all of it carries the sanitizers.
  add_executable(fuzz_json ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_json.cpp
                           ${CMAKE_SOURCE_DIR}/foundation/json.cpp)
  target_include_directories(fuzz_json PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_json PRIVATE ${VRNHW_FUZZ_FLAGS} ${WARN_FLAGS})
  target_link_options(fuzz_json PRIVATE -fsanitize=fuzzer,address,undefined)
elseif(VRNHW_FUZZ)
  message(WARNING "VRNHW_FUZZ needs clang++ (CMAKE_CXX_COMPILER=clang++); no fuzz targets built")
endif()
