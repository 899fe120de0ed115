# SPDX-License-Identifier: MIT
# The unit tests (GoogleTest), listed once: the headless host's and the window's.
# A new test file goes into VELMORA_UNIT_TESTS; every build takes it, and Windows too
# unless it is named below with what it needs of Linux. The window backend's own
# tests go into VELMORA_SDL_UNIT_TESTS.
set(VELMORA_UNIT_TESTS
  src/platform/capture_test.cpp
  src/platform/crt_test.cpp
  src/platform/dos_path_cases_test.cpp
  src/platform/dos_path_test.cpp
  src/platform/dos_path_win32_test.cpp
  src/platform/driver_file_test.cpp
  src/platform/graph_test.cpp
  src/platform/host_test.cpp
  src/platform/keys_test.cpp
  src/platform/pad_test.cpp
  src/platform/pixel_layout_test.cpp
  src/platform/raster_test.cpp
  src/platform/shown_frame_test.cpp
  src/platform/stroke_font_test.cpp
  src/platform/text_input_test.cpp
  src/platform/window_test.cpp
  src/draw/format_value_test.cpp
  src/draw/panel_test.cpp
  src/draw/star_test.cpp
  src/program/frame_loop_test.cpp
  src/hosts/template/host_template_test.cpp
  tests/program/program_test.cpp
  tests/program/robust_test.cpp
  tests/program/soak_test.cpp)

# Each side's own: the folder tests of the other operating system's files, and on
# Windows what needs Linux: graph_test's allocator statistics and the soak (glibc,
# /proc), capture_test's decoders (libpng, giflib), dos_path_test's POSIX folders, stroke_font_test's font converter (Python,
# mkdtemp), robust_test's child processes (fork). dos_path_win32_test covers the
# Windows side of the files, and the Wine tests' exact frames the font as drawn.
set(VELMORA_LINUX_ONLY_TESTS
  src/platform/capture_test.cpp
  src/platform/dos_path_test.cpp
  src/platform/graph_test.cpp
  src/platform/stroke_font_test.cpp
  tests/program/robust_test.cpp
  tests/program/soak_test.cpp)
set(VELMORA_WINDOWS_ONLY_TESTS src/platform/dos_path_win32_test.cpp)

# The window backend's own logic that needs no display.
set(VELMORA_SDL_UNIT_TESTS
  src/hosts/sdl/host_sdl_test.cpp
  src/hosts/sdl/host_sdl_present_test.cpp)

# velmora_unit_tests(TARGET): the test program of this build's side, linked against
# GTest::gtest_main (Debian's, or on Windows one built from source).
function(velmora_unit_tests Target)
  set(Sources ${VELMORA_UNIT_TESTS})
  if(WIN32)
    list(REMOVE_ITEM Sources ${VELMORA_LINUX_ONLY_TESTS})
  else()
    list(REMOVE_ITEM Sources ${VELMORA_WINDOWS_ONLY_TESTS})
  endif()
  list(TRANSFORM Sources PREPEND ${CMAKE_SOURCE_DIR}/)
  add_executable(${Target} ${Sources})
  target_link_libraries(${Target} PRIVATE velmora_host_headless velmora_host_template GTest::gtest_main)
  target_include_directories(${Target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${Target} PRIVATE
    VELMORA_GRAPH_DIR="${VELMORA_GRAPH_DIR}" VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELMORA_TOOLS_DIR="${CMAKE_SOURCE_DIR}/tools" VELMORA_PYTHON="${Python3_EXECUTABLE}"
    VELMORA_HERSHEY_TRIPLEX="${HERSHEY_TRIPLEX}")
endfunction()

# velmora_sdl_unit_tests(TARGET): the window backend's test program.
function(velmora_sdl_unit_tests Target)
  list(TRANSFORM VELMORA_SDL_UNIT_TESTS PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE Sources)
  add_executable(${Target} ${Sources})
  target_link_libraries(${Target} PRIVATE velmora_host_sdl GTest::gtest_main)
endfunction()
