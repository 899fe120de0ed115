# SPDX-License-Identifier: MIT
# Robustness: the soak runner (headless, never installed) and the real-program
# tests of tests/robust, registered as tests/e2e is.
if(VELMORA_TESTS)
  add_executable(velmora_soak ${CMAKE_SOURCE_DIR}/tests/soak/soak.cpp)
  target_link_libraries(velmora_soak PRIVATE velmora_host_headless)
  target_include_directories(velmora_soak PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(velmora_soak PRIVATE VELMORA_GRAPH_DIR="${VELMORA_GRAPH_DIR}")
  # Outside bin/, so the build tree's install layout holds only the program.
  set_target_properties(velmora_soak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  if(VELMORA_SDL)
    # In an AddressSanitizer build the real-program tests preload a leak check into
    # the program's _exit, which otherwise skips it.
    # A machine without /proc for the program alone (no privilege needed).
    add_library(velmora_no_proc SHARED ${CMAKE_SOURCE_DIR}/tests/robust/no_proc.c)
    target_link_libraries(velmora_no_proc PRIVATE ${CMAKE_DL_LIBS})
    target_compile_options(velmora_no_proc PRIVATE -fno-sanitize=all)
    target_link_options(velmora_no_proc PRIVATE -fno-sanitize=all)
    set_target_properties(velmora_no_proc PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(ROBUST_ENV ";VELMORA_NO_PROC=$<TARGET_FILE:velmora_no_proc>")
    # A window-decoration plugin that only tells whether it was loaded.
    add_library(velmora_decoration_plugin SHARED ${CMAKE_SOURCE_DIR}/tests/robust/decoration_plugin.c)
    target_compile_options(velmora_decoration_plugin PRIVATE -fno-sanitize=all)
    target_link_options(velmora_decoration_plugin PRIVATE -fno-sanitize=all)
    set_target_properties(velmora_decoration_plugin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    string(APPEND ROBUST_ENV ";VELMORA_DECORATION_PLUGIN=$<TARGET_FILE:velmora_decoration_plugin>")
    set(ROBUST_EXCLUDE "")
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*address")
      add_library(velmora_exit_leak_check SHARED ${CMAKE_SOURCE_DIR}/tests/robust/exit_leak_check.c)
      target_compile_options(velmora_exit_leak_check PRIVATE -fno-sanitize=all)
      target_link_options(velmora_exit_leak_check PRIVATE -fno-sanitize=all)
      set_target_properties(velmora_exit_leak_check PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      string(APPEND ROBUST_ENV ";VELMORA_EXIT_LEAK_CHECK=$<TARGET_FILE:velmora_exit_leak_check>")
      # AddressSanitizer reserves terabytes of address space: a limit on it means
      # nothing in this build, so the address-space tests are not registered here.
      set(ROBUST_EXCLUDE test_address_space)
    endif()
    velmora_python_tests(robust ENVIRONMENT
      "VELMORA_CONSOLE_FONT=${CONSOLE_FONT};VELMORA_INSTALLED_DATA_DIR=${VELMORA_INSTALLED_DATA_DIR};PYTHONDONTWRITEBYTECODE=1${ROBUST_ENV}"
      EXCLUDE ${ROBUST_EXCLUDE})
  endif()
endif()
