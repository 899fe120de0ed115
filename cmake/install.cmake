# SPDX-License-Identifier: MIT
# The program as a desktop install: menu entry, icons, manual page, the Debian
# package, the frame capture tool behind the README pictures, and their tests.
# Everything lands in the build tree in its install layout first, so the build
# tree and an install look alike.
if(EMSCRIPTEN OR WIN32)
  return()  # the browser build is a web page, the Windows one a folder (windows.cmake)
endif()

# Debian keeps games in /usr/games; the data stays in share/velmora beside that
# folder, where the program looks for it.
option(VELMORA_DEBIAN_PACKAGE "Install as the Debian package wants (packaging/build-deb)" OFF)
if(VELMORA_DEBIAN_PACKAGE)
  set(VELMORA_PROGRAM_DIR games)
  set(VELMORA_DESKTOP_EXEC ${CMAKE_INSTALL_PREFIX}/games/velmora)
else()
  set(VELMORA_PROGRAM_DIR bin)
  set(VELMORA_DESKTOP_EXEC velmora)
endif()
if(TARGET velmora)
  install(TARGETS velmora RUNTIME DESTINATION ${VELMORA_PROGRAM_DIR})
endif()

set(VELMORA_SUMMARY "spinning star steered with single keys")
string(SUBSTRING "${VELMORA_SUMMARY}" 0 1 _first)
string(SUBSTRING "${VELMORA_SUMMARY}" 1 -1 _rest)
string(TOUPPER "${_first}" _first)
set(VELMORA_SUMMARY_SENTENCE "${_first}${_rest}")

set(VELMORA_SHARE_DIR ${CMAKE_BINARY_DIR}/share)
set(VELMORA_ICON_SIZES 32 48 128 256)

set(VELMORA_ICONS "")
foreach(size ${VELMORA_ICON_SIZES})
  list(APPEND VELMORA_ICONS ${VELMORA_SHARE_DIR}/icons/hicolor/${size}x${size}/apps/velmora.png)
endforeach()
add_custom_command(
  OUTPUT ${VELMORA_ICONS}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_icon.py
          ${VELMORA_SHARE_DIR}/icons/hicolor ${VELMORA_ICON_SIZES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icon.py
  COMMENT "Drawing the icons")

configure_file(${CMAKE_SOURCE_DIR}/packaging/velmora.desktop.in
               ${VELMORA_SHARE_DIR}/applications/velmora.desktop @ONLY)

# Debian wants manual pages compressed, without a name or time stamp in the header.
configure_file(${CMAKE_SOURCE_DIR}/packaging/velmora.6.in ${GENERATED_DIR}/velmora.6 @ONLY)
set(VELMORA_MAN_PAGE ${VELMORA_SHARE_DIR}/man/man6/velmora.6.gz)
add_custom_command(
  OUTPUT ${VELMORA_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_SHARE_DIR}/man/man6
  COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${GENERATED_DIR}/velmora.6 ${VELMORA_MAN_PAGE}
  DEPENDS ${GENERATED_DIR}/velmora.6
  COMMENT "Compressing the manual page"
  VERBATIM)

add_custom_target(velmora_desktop_files ALL DEPENDS ${VELMORA_ICONS} ${VELMORA_MAN_PAGE})

install(FILES ${VELMORA_SHARE_DIR}/applications/velmora.desktop DESTINATION share/applications)
foreach(size ${VELMORA_ICON_SIZES})
  install(FILES ${VELMORA_SHARE_DIR}/icons/hicolor/${size}x${size}/apps/velmora.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VELMORA_MAN_PAGE} DESTINATION share/man/man6)

# --- Licence and notices: share/doc/velmora ------------------------------------------
# copyright is in Debian's machine-readable format, in the install tree and the
# package alike. The package has its changelog there; Debian wants no second licence
# file in it, so LICENSE is in the install tree only.
set(VELMORA_DOC_DIR ${VELMORA_SHARE_DIR}/doc/velmora)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright ${VELMORA_DOC_DIR}/copyright COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${VELMORA_DOC_DIR}/LICENSE COPYONLY)
set(VELMORA_CHANGELOG ${VELMORA_DOC_DIR}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${VELMORA_CHANGELOG}
  COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/changelog ${VELMORA_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(velmora_doc_files ALL DEPENDS ${VELMORA_CHANGELOG})
install(FILES ${VELMORA_DOC_DIR}/copyright DESTINATION share/doc/velmora)
if(VELMORA_DEBIAN_PACKAGE)
  install(FILES ${VELMORA_CHANGELOG} DESTINATION share/doc/velmora)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian/velmora DESTINATION share/lintian/overrides)
else()
  install(FILES ${VELMORA_DOC_DIR}/LICENSE DESTINATION share/doc/velmora)
endif()

# --- The capture tool (built, never installed) ---------------------------------
add_executable(velmora_capture ${CMAKE_SOURCE_DIR}/tools/capture/capture.cpp)
target_link_libraries(velmora_capture PRIVATE velmora_host_headless)

# --- The Debian package: `make package` (packaging/build-deb) ------------------------
# Section games, as its menu entry (Game) and its manual's section 6 say, with the
# program in /usr/games as Debian wants of a game. CPack's `package` target exists only in the build that
# packaging/build-deb configures, with the changelog and the hardening flags, so no
# other build can make a second, different package.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(VELMORA_DEBIAN_PACKAGE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME velmora)
  set(CPACK_PACKAGE_VENDOR "Velmora developers")
  set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VELMORA_SUMMARY_SENTENCE}")
  set(CPACK_PACKAGE_DESCRIPTION
      "A five-pointed star spins, grows or shrinks and drifts across a 640x480\n"
      "window, steered with single keys, with a live panel of its values.\n"
      "\n"
      "It runs in a window on X11 or Wayland, and a game controller steers it too.\n"
      "ESC quits, Alt+Enter switches between full screen and a window.")
  string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora developers <velmora@example.org>")
  # Not a native Debian package: its changelog is changelog.Debian.gz.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  include(CPack)
endif()

# --- Tests ---------------------------------------------------------------------------
if(VELMORA_TESTS AND VELMORA_SDL)  # the tests run the windowed program
  velmora_python_tests(package
    ENVIRONMENT "VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR};VELMORA_PACKAGE_DIR=${CPACK_PACKAGE_DIRECTORY}"
    PROPERTIES RESOURCE_LOCK velmora_dpkg)
endif()
