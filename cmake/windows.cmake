# The Windows build: the Win32 platform layer, the sources of foundation and prepare that build
# without SDL and POSIX, the Windows test program, which runs under Wine (scripts/test-windows.sh),
# and the program "Varnhollow Launcher.exe" (cmake/program_windows.cmake) over SDL2 and ImGui
# compiled from Debian's source packages (cmake/sdl2_windows.cmake, cmake/imgui_windows.cmake).
# GoogleTest is compiled here from Debian's source package.

set(WARN_FLAGS -Wall -Wextra)

# The shared sources, the Win32 platform layer in place of the Linux one, and WinHTTP and BCrypt in
# place of libcurl and libcrypto: every source of the two folders but the Linux-only ones, so that
# a new shared source is part of the Windows build without being named here.
file(GLOB FOUNDATION_WIN_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/foundation/*.cpp)
list(FILTER FOUNDATION_WIN_SRC EXCLUDE REGEX "/platform_linux[^/]*\\.cpp$")
add_library(foundation STATIC ${FOUNDATION_WIN_SRC})
target_include_directories(foundation PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(foundation PRIVATE ${WARN_FLAGS})
target_compile_definitions(foundation PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(foundation PUBLIC shell32 ole32 uuid dwmapi)

file(GLOB PREPARE_WIN_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/prepare/*.cpp)
list(REMOVE_ITEM PREPARE_WIN_SRC ${CMAKE_SOURCE_DIR}/prepare/http.cpp ${CMAKE_SOURCE_DIR}/prepare/http_curl.cpp
     ${CMAKE_SOURCE_DIR}/prepare/http_helper_main.cpp ${CMAKE_SOURCE_DIR}/prepare/http_helper_protocol.cpp
     ${CMAKE_SOURCE_DIR}/prepare/sha256.cpp ${CMAKE_SOURCE_DIR}/prepare/openssl_library.cpp)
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
target_link_libraries(windows_tests PRIVATE prepare gtest crypt32 version)
include(${CMAKE_SOURCE_DIR}/cmake/sdl2_windows.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/imgui_windows.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/program_windows.cmake)

# The stand-ins of the Windows tests (tests/windows/standins/), used by tests/windows/program_test.py
# alone, into standins/ of this build: the interpreter that the tests place where the launcher looks
# for its own (deps\python\python.exe), which runs the stand-in tools with the Linux one, and the
# game "Varnhollow.exe".
add_executable(standin_python ${CMAKE_SOURCE_DIR}/tests/windows/standins/python_shim.cpp)
add_executable(standin_game ${CMAKE_SOURCE_DIR}/tests/windows/standins/game_standin.cpp)
set_target_properties(standin_python PROPERTIES OUTPUT_NAME python)
set_target_properties(standin_game PROPERTIES OUTPUT_NAME Varnhollow)
foreach(t standin_python standin_game)
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standins)
  target_compile_options(${t} PRIVATE ${WARN_FLAGS})
  target_link_libraries(${t} PRIVATE foundation)
endforeach()
