# SPDX-License-Identifier: MIT
# The Windows build (MinGW-w64, cmake/mingw-w64-x86_64.cmake; `make windows`): the
# portable folder velmora/ (velmora.exe, Graph/, the licence and notices) zipped as
# velmora-VERSION-windows-x86_64.zip, the unit tests as velmora_tests.exe, and the
# tests that run both under Wine.
if(NOT WIN32)
  return()
endif()

set(WINDOWS_FOLDER ${CMAKE_BINARY_DIR}/velmora)
set(WINDOWS_ZIP ${CMAKE_BINARY_DIR}/velmora-${PROJECT_VERSION}-windows-x86_64.zip)

# The licence and notices as Windows users open them: with a .txt name.
file(GLOB WINDOWS_TEXTS CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/LICENSE* ${CMAKE_SOURCE_DIR}/COPYING* ${CMAKE_SOURCE_DIR}/NOTICE*
     ${CMAKE_SOURCE_DIR}/THIRD*PARTY*)
# What a person reads first: how to start it, the keys and the controllers, with
# Windows' line ends.
set(WINDOWS_README ${GENERATED_DIR}/README.txt)
configure_file(${CMAKE_SOURCE_DIR}/src/hosts/win32/README.txt.in ${WINDOWS_README} @ONLY NEWLINE_STYLE CRLF)
set(WINDOWS_FILES ${WINDOWS_FOLDER}/velmora.exe ${WINDOWS_FOLDER}/Graph/EGAVGA.BGI ${WINDOWS_FOLDER}/Graph/TRIP.CHR
    ${WINDOWS_FOLDER}/README.txt)
set(WINDOWS_TEXT_COMMANDS "")
foreach(text ${WINDOWS_TEXTS})
  get_filename_component(name ${text} NAME)
  if(NOT name MATCHES "\\.")
    set(name ${name}.txt)
  endif()
  list(APPEND WINDOWS_FILES ${WINDOWS_FOLDER}/${name})
  list(APPEND WINDOWS_TEXT_COMMANDS COMMAND ${CMAKE_COMMAND} -E copy ${text} ${WINDOWS_FOLDER}/${name})
endforeach()

# The shipped program without its debugging sections (bin/velmora.exe keeps them).
add_custom_command(
  OUTPUT ${WINDOWS_FILES}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WINDOWS_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WINDOWS_FOLDER}/Graph
  COMMAND ${CMAKE_STRIP} -o ${WINDOWS_FOLDER}/velmora.exe $<TARGET_FILE:velmora>
  COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_GRAPH_DIR}/EGAVGA.BGI ${VELMORA_GRAPH_DIR}/TRIP.CHR
          ${WINDOWS_FOLDER}/Graph
  COMMAND ${CMAKE_COMMAND} -E copy ${WINDOWS_README} ${WINDOWS_FOLDER}/README.txt
  ${WINDOWS_TEXT_COMMANDS}
  DEPENDS velmora ${VELMORA_GRAPH_DIR}/EGAVGA.BGI ${VELMORA_GRAPH_DIR}/TRIP.CHR ${WINDOWS_TEXTS} ${WINDOWS_README}
  COMMENT "Putting the portable folder together")
add_custom_command(
  OUTPUT ${WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${WINDOWS_ZIP} --format=zip velmora
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${WINDOWS_FILES}
  COMMENT "Zipping ${WINDOWS_ZIP}")
add_custom_target(velmora_windows_zip ALL DEPENDS ${WINDOWS_ZIP})

# --- Unit tests, cross-built with Debian's GoogleTest sources ------------------------
set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
if(NOT EXISTS ${GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${GOOGLETEST_SOURCE}: install the Debian package googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest is not ours to hold to our warnings.
foreach(lib gtest gtest_main)
  target_compile_options(${lib} PRIVATE -w)
endforeach()

# Every unit test that needs no Linux (cmake/unit_tests.cmake).
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
velmora_unit_tests(velmora_tests)
# The tests' paths are Linux paths: Wine finds them on its drive Z:, the root.
set_target_properties(velmora_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# The tests' stand-in XInput: a script of controller readings (xinput_script.c). It
# goes by the name of each XInput the program may load; the tests put it in place.
add_library(velmora_xinput_script SHARED ${CMAKE_SOURCE_DIR}/tests/windows/xinput_script.c)
set_target_properties(velmora_xinput_script PROPERTIES PREFIX "" OUTPUT_NAME xinput1_4
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_options(velmora_xinput_script PRIVATE -static-libgcc)

# The tests' reader of the program's message box (message_box.c).
add_executable(velmora_message_box ${CMAKE_SOURCE_DIR}/tests/windows/message_box.c)
set_target_properties(velmora_message_box PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_options(velmora_message_box PRIVATE -static-libgcc)

# --- Under Wine: one fresh prefix per ctest run, shared by every test -------------------
# The Linux build's capture tool gives the frames the Windows program must match.
set(VELMORA_LINUX_CAPTURE "" CACHE FILEPATH "velmora_capture of a Linux build, for the reference frames")
enable_testing()
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(WINE_TOOL ${CMAKE_SOURCE_DIR}/tests/windows/wine.py)
set(WINE_ENV "WINEPREFIX=${WINE_PREFIX};PYTHONDONTWRITEBYTECODE=1")

add_test(NAME windows.wine_prefix COMMAND Python3::Interpreter ${WINE_TOOL} prefix)
add_test(NAME windows.wine_stop COMMAND Python3::Interpreter ${WINE_TOOL} stop)
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${WINE_ENV}" TIMEOUT 300)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${WINE_ENV}")

add_test(NAME windows.unit COMMAND Python3::Interpreter ${WINE_TOOL} run $<TARGET_FILE:velmora_tests>
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
# One Wine at a time: its first start in the prefix brings up its services, and
# tests that shared them would wait for one another anyway.
set(WINDOWS_TEST_ENV "${WINE_ENV};VELMORA_WINDOWS_ZIP=${WINDOWS_ZIP};VELMORA_XINPUT_SCRIPT=$<TARGET_FILE:velmora_xinput_script>;VELMORA_MESSAGE_BOX=$<TARGET_FILE:velmora_message_box>;VELMORA_LINUX_CAPTURE=${VELMORA_LINUX_CAPTURE};VELMORA_WINDOWS_BUILD=${CMAKE_BINARY_DIR}")
set(WINDOWS_TEST_PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 600)
set_tests_properties(windows.unit PROPERTIES ${WINDOWS_TEST_PROPERTIES} ENVIRONMENT "${WINDOWS_TEST_ENV}")
velmora_python_tests(windows ENVIRONMENT "${WINDOWS_TEST_ENV}" PROPERTIES ${WINDOWS_TEST_PROPERTIES})
