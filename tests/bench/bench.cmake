# The benchmark programs, built only on request (scripts/bench.sh builds them): the bare SDL2 +
# Dear ImGui window that the launcher is measured against, the preloaded frame-time probe, the
# update path's download on its own (measured against curl), and the update check's road for
# one releases list (its peak memory).
add_executable(bench_bare_window EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/bench/bare_window.cpp)
target_compile_options(bench_bare_window PRIVATE ${WARN_FLAGS})
target_link_libraries(bench_bare_window PRIVATE imgui_sdlrenderer imgui_lib PkgConfig::SDL2)

add_library(bench_frame_probe MODULE EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/bench/frame_probe.c)
target_compile_options(bench_frame_probe PRIVATE ${WARN_FLAGS})
target_link_libraries(bench_frame_probe PRIVATE PkgConfig::SDL2 ${CMAKE_DL_LIBS})

add_executable(bench_download EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/bench/download.cpp)
target_compile_options(bench_download PRIVATE ${WARN_FLAGS})
target_link_libraries(bench_download PRIVATE prepare)

add_executable(bench_releases_memory EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/bench/releases_memory.cpp)
target_compile_options(bench_releases_memory PRIVATE ${WARN_FLAGS})
target_link_libraries(bench_releases_memory PRIVATE prepare)
