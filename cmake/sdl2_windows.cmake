# SDL2 for the Windows program, built from Debian's source package (scripts/install-deps.sh puts
# it into .cache/src) with the mingw-w64 toolchain, as a static library with only the subsystems
# the launcher uses: video with the Direct3D renderer, events, game controllers and their sensors
# (HIDAPI and XInput), timers, threads and files. No audio, no haptics, no OpenGL or Vulkan.
#
# The build is installed under .cache/win-libs in a folder named by the version and the options,
# so a fresh build folder (or a second CI run with the cache) links the one already there instead
# of compiling SDL2 again.

include(ExternalProject)

set(VRNHW_DEPS_SOURCE_DIR ${CMAKE_SOURCE_DIR}/.cache/src CACHE PATH
    "Debian source packages of the Windows build's libraries (scripts/install-deps.sh)")
set(SDL2_WIN_VERSION 2.26.5)
set(SDL2_WIN_TARBALL ${VRNHW_DEPS_SOURCE_DIR}/libsdl2_${SDL2_WIN_VERSION}+dfsg.orig.tar.gz)
if(NOT EXISTS ${SDL2_WIN_TARBALL})
  message(FATAL_ERROR "Debian's libsdl2 source package is missing: ${SDL2_WIN_TARBALL} "
                      "(bash scripts/install-deps.sh fetches it)")
endif()

set(SDL2_WIN_OPTIONS
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_INSTALL_DOCS=ON
  -DSDL_AUDIO=OFF -DSDL_HAPTIC=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF
  -DSDL_WASAPI=OFF -DSDL_DISKAUDIO=OFF -DSDL_DUMMYAUDIO=OFF
  -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_OFFSCREEN=OFF
  -DSDL_DIRECTX=ON -DSDL_RENDER_D3D=ON -DSDL_XINPUT=ON -DSDL_HIDAPI=ON
  -DSDL_LIBC=ON -DSDL_CCACHE=ON)
string(SHA1 _sdl2_key "${SDL2_WIN_VERSION};${SDL2_WIN_OPTIONS};${CMAKE_C_COMPILER}")
string(SUBSTRING ${_sdl2_key} 0 12 _sdl2_key)
set(SDL2_WIN_PREFIX ${CMAKE_SOURCE_DIR}/.cache/win-libs/sdl2-${SDL2_WIN_VERSION}-${_sdl2_key})
set(SDL2_WIN_LIB ${SDL2_WIN_PREFIX}/lib/libSDL2.a)
set(SDL2_WIN_MAIN_LIB ${SDL2_WIN_PREFIX}/lib/libSDL2main.a)

add_library(sdl2_win STATIC IMPORTED GLOBAL)
add_library(sdl2main_win STATIC IMPORTED GLOBAL)
set_target_properties(sdl2_win PROPERTIES IMPORTED_LOCATION ${SDL2_WIN_LIB})
set_target_properties(sdl2main_win PROPERTIES IMPORTED_LOCATION ${SDL2_WIN_MAIN_LIB})
file(MAKE_DIRECTORY ${SDL2_WIN_PREFIX}/include/SDL2)
target_include_directories(sdl2_win INTERFACE ${SDL2_WIN_PREFIX}/include/SDL2)
# What the static SDL2 needs from Windows itself.
target_link_libraries(sdl2_win INTERFACE
  setupapi imm32 version winmm gdi32 user32 ole32 oleaut32 shell32 advapi32 uuid)

if(NOT EXISTS ${SDL2_WIN_LIB} OR NOT EXISTS ${SDL2_WIN_MAIN_LIB})
  # Several SDL2 objects take long; the build may use every core it is given.
  ExternalProject_Add(sdl2_win_build
    URL ${SDL2_WIN_TARBALL}
    PREFIX ${CMAKE_BINARY_DIR}/sdl2
    INSTALL_DIR ${SDL2_WIN_PREFIX}
    CMAKE_ARGS -G Ninja -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> ${SDL2_WIN_OPTIONS}
    BUILD_BYPRODUCTS ${SDL2_WIN_LIB} ${SDL2_WIN_MAIN_LIB}
    DOWNLOAD_EXTRACT_TIMESTAMP ON
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
  add_dependencies(sdl2_win sdl2_win_build)
  add_dependencies(sdl2main_win sdl2_win_build)
endif()
