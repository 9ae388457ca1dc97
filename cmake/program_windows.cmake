# The Windows program, "Varnhollow Launcher.exe": the launcher's interface library over the
# static SDL2 and ImGui of this build, a GUI-subsystem program started through SDL's main, linked
# statically so that it needs no DLL beside it, with the application icon and its manifest as
# resources.

file(GLOB APP_WIN_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
# No icon library on Windows: every icon size is drawn at build time (below).
list(REMOVE_ITEM APP_WIN_SRC ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/app/bake_icons.cpp
     ${CMAKE_SOURCE_DIR}/app/svg_librsvg.cpp)
include(${CMAKE_SOURCE_DIR}/assets/assets.cmake)
add_library(launcher_app STATIC ${APP_WIN_SRC} ${LAUNCHER_ASSET_SOURCES})
target_compile_options(launcher_app PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${WARN_FLAGS}>)
target_link_libraries(launcher_app PUBLIC prepare imgui_win sdl2_win)

# The icons at every scale are drawn by the launcher's own code in the Linux build, which has the
# icon library (scripts/build.sh makes it before the Windows build).
set(VRNHW_HOST_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build that draws the icons")
set(_host_icons ${VRNHW_HOST_BUILD_DIR}/baked_icons_every_scale.cpp)
set(BAKED_ICONS_WIN ${CMAKE_BINARY_DIR}/baked_icons_every_scale.cpp)
file(GLOB _icon_svgs ${CMAKE_SOURCE_DIR}/assets/*.svg)
add_custom_command(OUTPUT ${BAKED_ICONS_WIN}
  COMMAND ${CMAKE_COMMAND} --build ${VRNHW_HOST_BUILD_DIR} --target baked_icons_every_scale
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_host_icons} ${BAKED_ICONS_WIN}
  DEPENDS ${_icon_svgs} ${CMAKE_SOURCE_DIR}/app/bake_icons.cpp ${CMAKE_SOURCE_DIR}/app/svg_librsvg.cpp
  COMMENT "Taking the icons at every scale from the Linux build")

# The icon resource holds the ten sizes of the application icon; the manifest asks for common
# controls 6, UTF-8 as the process code page and per-monitor DPI awareness.
find_program(PYTHON3 python3 REQUIRED)
set(_icon_sizes 16 20 24 32 40 48 64 96 128 256)
set(_icon_pngs "")
foreach(n ${_icon_sizes})
  list(APPEND _icon_pngs ${CMAKE_SOURCE_DIR}/assets/app_icon_${n}.png)
endforeach()
set(APP_ICON_ICO ${CMAKE_BINARY_DIR}/varnhollow-launcher.ico)
add_custom_command(OUTPUT ${APP_ICON_ICO}
  COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/make_ico.py ${APP_ICON_ICO} ${_icon_pngs}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_ico.py ${_icon_pngs}
  COMMENT "Gathering the application icon's ten sizes")
set(APP_RC ${CMAKE_BINARY_DIR}/varnhollow-launcher.rc)
file(WRITE ${APP_RC}.in
"1 ICON \"${APP_ICON_ICO}\"\n1 24 \"${CMAKE_SOURCE_DIR}/cmake/varnhollow-launcher.manifest\"\n")
configure_file(${APP_RC}.in ${APP_RC} COPYONLY)
set_source_files_properties(${APP_RC} PROPERTIES
  OBJECT_DEPENDS "${APP_ICON_ICO};${CMAKE_SOURCE_DIR}/cmake/varnhollow-launcher.manifest")

add_executable(varnhollow-launcher WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${BAKED_ICONS_WIN} ${APP_RC})
set_target_properties(varnhollow-launcher PROPERTIES OUTPUT_NAME "Varnhollow Launcher")
target_compile_options(varnhollow-launcher PRIVATE ${WARN_FLAGS})
# SDL's WinMain calls the launcher's main; mingw32 must come first for it to find it.
target_link_libraries(varnhollow-launcher PRIVATE mingw32 sdl2main_win launcher_app)
