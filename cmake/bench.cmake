# SPDX-License-Identifier: MIT
# Benchmarks: Google Benchmark micro-benchmarks and the real-window pacing harness.
# Built only on request, so the normal build and the tests need neither.
option(VELMORA_BENCH "Build the benchmarks (needs Google Benchmark)" OFF)

if(VELMORA_BENCH)
  find_package(benchmark REQUIRED)

  # Peak memory of the program alone, on the headless backend.
  add_executable(velmora_bench_headless ${CMAKE_SOURCE_DIR}/bench/headless_run.cpp)
  target_link_libraries(velmora_bench_headless PRIVATE velmora_host_headless)

  add_executable(velmora_bench_micro ${CMAKE_SOURCE_DIR}/bench/micro.cpp
                                   ${CMAKE_SOURCE_DIR}/bench/count_allocations.cpp)
  target_link_libraries(velmora_bench_micro PRIVATE velmora_program benchmark::benchmark)
  target_include_directories(velmora_bench_micro PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # the stub host
  target_compile_definitions(velmora_bench_micro PRIVATE VELMORA_DATA_DIR="${VELMORA_DATA_DIR}")
  set(VELMORA_BENCH_TARGETS velmora_bench_headless velmora_bench_micro)

  if(VELMORA_SDL)
    # The micro-benchmarks also time the window's present when a display is there.
    target_link_libraries(velmora_bench_micro PRIVATE velmora_host_sdl)
    target_compile_definitions(velmora_bench_micro PRIVATE VELMORA_BENCH_SDL=1)

    # The real program on the real backend, with every host call timed.
    add_executable(velmora_bench_pacing ${CMAKE_SOURCE_DIR}/bench/pacing.cpp)
    target_link_libraries(velmora_bench_pacing PRIVATE velmora_host_sdl velmora_program)

    # The floor: the same picture through the window surface, set up as the backend is.
    add_executable(velmora_bench_sdl_floor ${CMAKE_SOURCE_DIR}/bench/sdl_floor.cpp)
    target_link_libraries(velmora_bench_sdl_floor PRIVATE SDL2::SDL2 X11::X11)
    target_include_directories(velmora_bench_sdl_floor PRIVATE ${CMAKE_SOURCE_DIR}/src)

    # The least program: plain Xlib and a shared image, no SDL.
    add_executable(velmora_bench_x11_floor ${CMAKE_SOURCE_DIR}/bench/x11_floor.cpp)
    target_link_libraries(velmora_bench_x11_floor PRIVATE X11::X11 X11::Xext)
    list(APPEND VELMORA_BENCH_TARGETS velmora_bench_pacing velmora_bench_sdl_floor velmora_bench_x11_floor)
  endif()

  foreach(t ${VELMORA_BENCH_TARGETS})
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  endforeach()
  add_custom_target(velmora_bench DEPENDS ${VELMORA_BENCH_TARGETS} velmora_data)
  if(VELMORA_SDL)
    add_dependencies(velmora_bench velmora_virtual_pad)  # defined after this file
  endif()
endif()
