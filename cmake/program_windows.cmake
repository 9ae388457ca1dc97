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

# The resources: the icon with the application icon's ten sizes; the manifest, which asks for
# common controls 6, UTF-8 as the process code page and per-monitor DPI awareness; and the version
# that Explorer's Properties and Task Manager show. Both versions come from the project's.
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
set(APP_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(APP_DESCRIPTION "Varnhollow Launcher")
set(APP_PRODUCT "Varnhollow Launcher")
set(APP_FILE_NAME "Varnhollow Launcher.exe")
set(APP_COPYRIGHT "Copyright © The Varnhollow Launcher authors")
set(APP_MANIFEST ${CMAKE_BINARY_DIR}/varnhollow-launcher.manifest)
configure_file(${CMAKE_SOURCE_DIR}/cmake/varnhollow-launcher.manifest.in ${APP_MANIFEST} @ONLY)
set(APP_RC ${CMAKE_BINARY_DIR}/varnhollow-launcher.rc)
configure_file(${CMAKE_SOURCE_DIR}/cmake/varnhollow-launcher.rc.in ${APP_RC} @ONLY)
set_source_files_properties(${APP_RC} PROPERTIES OBJECT_DEPENDS "${APP_ICON_ICO};${APP_MANIFEST}")
# The Windows tests read the built program's resources back and compare them with this version.
target_compile_definitions(windows_tests PRIVATE VRNHW_PROJECT_VERSION="${PROJECT_VERSION}")

add_executable(varnhollow-launcher WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${BAKED_ICONS_WIN} ${APP_RC})
set_target_properties(varnhollow-launcher PROPERTIES OUTPUT_NAME "Varnhollow Launcher")
target_compile_options(varnhollow-launcher PRIVATE ${WARN_FLAGS})
# SDL's WinMain calls the launcher's main; mingw32 must come first for it to find it.
target_link_libraries(varnhollow-launcher PRIVATE mingw32 sdl2main_win launcher_app)
# The Windows tests look at the built program (its resources, its window).
add_dependencies(windows_tests varnhollow-launcher)
