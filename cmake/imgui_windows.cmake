# Dear ImGui 1.86 with its SDL and SDL_Renderer back-ends for the Windows program, compiled from
# Debian's source package (scripts/install-deps.sh puts it into .cache/src) the way Debian builds
# its library for the Linux program: stb_truetype and stb_rect_pack are libstb's, not ImGui's own
# copies, so that both programs rasterise the same glyphs.

set(IMGUI_WIN_TARBALL ${VRNHW_DEPS_SOURCE_DIR}/imgui_1.86+ds.orig.tar.xz)
if(NOT EXISTS ${IMGUI_WIN_TARBALL})
  message(FATAL_ERROR "Debian's imgui source package is missing: ${IMGUI_WIN_TARBALL} "
                      "(bash scripts/install-deps.sh fetches it)")
endif()
set(IMGUI_WIN_DIR ${CMAKE_BINARY_DIR}/imgui-1.86)
if(NOT EXISTS ${IMGUI_WIN_DIR}/imgui.h)
  file(ARCHIVE_EXTRACT INPUT ${IMGUI_WIN_TARBALL} DESTINATION ${CMAKE_BINARY_DIR})
endif()
set(STB_INCLUDE_DIR /usr/include/stb)
if(NOT EXISTS ${STB_INCLUDE_DIR}/stb_truetype.h OR NOT EXISTS ${STB_INCLUDE_DIR}/stb_image.h)
  message(FATAL_ERROR "libstb-dev's headers are missing: ${STB_INCLUDE_DIR}")
endif()

# The font rasteriser and rectangle packer, as the Linux build compiles them for Debian's ImGui;
# the PNG reader is app/stb_image.cpp, part of the launcher's own sources.
set(_stb_impl ${CMAKE_BINARY_DIR}/stb_implementation.cpp)
file(WRITE ${_stb_impl}.in
"#define STB_RECT_PACK_IMPLEMENTATION\n#include <stb_rect_pack.h>\n"
"#define STB_TRUETYPE_IMPLEMENTATION\n#include <stb_truetype.h>\n")
configure_file(${_stb_impl}.in ${_stb_impl} COPYONLY)

add_library(imgui_win STATIC
  ${IMGUI_WIN_DIR}/imgui.cpp ${IMGUI_WIN_DIR}/imgui_draw.cpp ${IMGUI_WIN_DIR}/imgui_tables.cpp
  ${IMGUI_WIN_DIR}/imgui_widgets.cpp ${IMGUI_WIN_DIR}/imgui_demo.cpp
  ${IMGUI_WIN_DIR}/backends/imgui_impl_sdl.cpp ${IMGUI_WIN_DIR}/backends/imgui_impl_sdlrenderer.cpp
  ${_stb_impl})
target_compile_options(imgui_win PRIVATE -w)
target_compile_definitions(imgui_win PRIVATE
  IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION "IMGUI_STB_RECT_PACK_FILENAME=<stb_rect_pack.h>"
  IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION "IMGUI_STB_TRUETYPE_FILENAME=<stb_truetype.h>")
target_include_directories(imgui_win PUBLIC ${IMGUI_WIN_DIR} ${IMGUI_WIN_DIR}/backends)
target_include_directories(imgui_win SYSTEM PUBLIC ${STB_INCLUDE_DIR})
target_link_libraries(imgui_win PUBLIC sdl2_win imm32)
