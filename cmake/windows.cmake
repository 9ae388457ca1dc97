# The Windows build: the Win32 platform layer, the sources of foundation and prepare that build
# without SDL and POSIX, and the Windows test program, which runs under Wine (scripts/test-windows.sh).
# GoogleTest is compiled here from Debian's source package.

set(WARN_FLAGS -Wall -Wextra)

# The shared sources, the Win32 platform layer in place of the Linux one, and WinHTTP and BCrypt in
# place of http.cpp and sha256.cpp.
set(FOUNDATION_WIN_SRC
  child_process.cpp game_settings.cpp i18n.cpp json.cpp launcher_settings.cpp log.cpp paths.cpp
  text_table.cpp tool_run.cpp wake.cpp
  platform_win32.cpp platform_win32_process.cpp wide_text.cpp)
list(TRANSFORM FOUNDATION_WIN_SRC PREPEND ${CMAKE_SOURCE_DIR}/foundation/)
add_library(foundation STATIC ${FOUNDATION_WIN_SRC})
target_include_directories(foundation PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(foundation PRIVATE ${WARN_FLAGS})
target_compile_definitions(foundation PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(foundation PUBLIC shell32 ole32 uuid)

set(PREPARE_WIN_SRC
  builder_runs.cpp estimates.cpp game_folder.cpp mods_runs.cpp play_chain.cpp progress.cpp
  update_check.cpp update_client.cpp update_download.cpp update_install.cpp install_mark.cpp zip_directory.cpp
  http_winhttp.cpp sha256_bcrypt.cpp sha256_worker.cpp)
list(TRANSFORM PREPARE_WIN_SRC PREPEND ${CMAKE_SOURCE_DIR}/prepare/)
add_library(prepare STATIC ${PREPARE_WIN_SRC})
target_compile_options(prepare PRIVATE ${WARN_FLAGS})
target_link_libraries(prepare PUBLIC foundation winhttp bcrypt)

set(GOOGLETEST_SOURCE /usr/src/googletest/googletest)
if(NOT EXISTS ${GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "Debian's googletest source package is missing: ${GOOGLETEST_SOURCE}")
endif()
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB WINDOWS_TEST_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*.cpp)
add_executable(windows_tests ${WINDOWS_TEST_SRC})
target_compile_options(windows_tests PRIVATE ${WARN_FLAGS})
target_include_directories(windows_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(windows_tests PRIVATE prepare gtest crypt32)
