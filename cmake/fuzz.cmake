# SPDX-License-Identifier: MIT
# libFuzzer targets for the parsers of outside input (fuzz/). Needs clang:
#   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON
#         -DVELMORA_SDL=OFF -DVELMORA_TESTS=OFF
# `make fuzz` and `make test-fuzz` do this and run them.
option(VELMORA_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang (libFuzzer); this is ${CMAKE_CXX_COMPILER_ID}")
  endif()

  # The library gets coverage and sanitizers but no fuzzer main; the targets link it.
  # Assertions stay on whatever the build type.
  set(VELMORA_FUZZ_SANITIZERS address,undefined)
  foreach(lib velmora_platform velmora_model velmora_draw velmora_program)
    target_compile_options(${lib} PRIVATE
      -fsanitize=fuzzer-no-link,${VELMORA_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -UNDEBUG)
  endforeach()

  # Every fuzz/fuzz_*.cpp is a target; fuzz/run.sh runs the same set.
  file(GLOB VELMORA_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  set(VELMORA_FUZZERS)
  foreach(source ${VELMORA_FUZZ_SOURCES})
    get_filename_component(f ${source} NAME_WE)
    list(APPEND VELMORA_FUZZERS ${f})
    add_executable(${f} ${source})
    target_link_libraries(${f} PRIVATE velmora_program)
    target_include_directories(${f} PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # the stub host
    target_compile_options(${f} PRIVATE
      -fsanitize=fuzzer,${VELMORA_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -UNDEBUG)
    target_link_options(${f} PRIVATE
      -fsanitize=fuzzer,${VELMORA_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined)
  endforeach()
  # Drawing opens the real screen services: the driver and font files the build made.
  target_compile_definitions(fuzz_drawing PRIVATE VELMORA_DATA_DIR="${VELMORA_DATA_DIR}")
  add_dependencies(fuzz_drawing velmora_data)
  add_custom_target(velmora_fuzzers DEPENDS ${VELMORA_FUZZERS})
endif()
