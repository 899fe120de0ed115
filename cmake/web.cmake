# The browser build (emcmake): the program with the web backend as velmora.js and
# velmora.wasm, the page index.html, and the data files packed at drive P:'s folder
# (velmora.data). The native parts that need SDL2 or GoogleTest are switched off by
# the caller (-DVELMORA_SDL=OFF -DVELMORA_TESTS=OFF), as `make web` does.
if(NOT EMSCRIPTEN)
  return()
endif()

set(WEB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/platform)
set(WEB_DRIVE /velmora)  # the folder host_web.cpp gives drive P:
set(WEB_DATA_FILES EGAVGA.BGI TRIP.CHR)

add_executable(velmora_web ${WEB_SOURCE_DIR}/host_web.cpp)
target_link_libraries(velmora_web PRIVATE velmora_core)
add_dependencies(velmora_web velmora_data)

set(WEB_ASYNCIFY_LIST ${CMAKE_BINARY_DIR}/asyncify-only.json)
set(WEB_LINK_DEPENDS ${WEB_SOURCE_DIR}/host_web.js ${WEB_SOURCE_DIR}/host_web_keys.js ${WEB_ASYNCIFY_LIST})
set(WEB_PACKED "")
foreach(f ${WEB_DATA_FILES})
  list(APPEND WEB_LINK_DEPENDS ${VELMORA_GRAPH_DIR}/${f})
  # SHELL: keeps CMake from merging the repeated option.
  list(APPEND WEB_PACKED "SHELL:--preload-file ${VELMORA_GRAPH_DIR}/${f}@${WEB_DRIVE}/Graph/${f}")
endforeach()

# Only the calls on the way down to Sleep need Asyncify's unwinding code; the rest of
# the program stays as it is, which keeps the module small. The optimizer inlines some
# of them into main, and the linker then warns that it found no function of that name;
# main is instrumented instead, so the warning is harmless.
file(CONFIGURE OUTPUT ${WEB_ASYNCIFY_LIST} CONTENT
  "[\"main\", \"RunProgram()\", \"RunFrameLoop()\", \"Delay(unsigned short)\", \"ReadKey()\",
    \"(anonymous namespace)::Sleep(unsigned int)\"]\n")

# Closure (from npm, tools/web) makes the JavaScript a third of its size; Debian's
# emscripten points at a far older one that cannot read today's JavaScript.
find_program(VELMORA_CLOSURE_COMPILER google-closure-compiler
             PATHS ${CMAKE_SOURCE_DIR}/tools/web/node_modules/.bin NO_DEFAULT_PATH)
set(WEB_LINK_ENV "")
set(WEB_CLOSURE "")
if(VELMORA_CLOSURE_COMPILER)
  list(APPEND WEB_LINK_ENV EM_CLOSURE_COMPILER=${VELMORA_CLOSURE_COMPILER})
  set(WEB_CLOSURE "SHELL:--closure 1")
else()
  message(WARNING "No closure compiler in tools/web (npm ci there): velmora.js will be larger")
endif()
# Debian's emscripten finds its JavaScript parser (acorn) only through NODE_PATH.
if(DEFINED ENV{NODE_PATH})
  list(APPEND WEB_LINK_ENV NODE_PATH=$ENV{NODE_PATH})
elseif(EXISTS /usr/share/nodejs/acorn)
  list(APPEND WEB_LINK_ENV NODE_PATH=/usr/share/nodejs)
endif()

set_target_properties(velmora_web PROPERTIES
  OUTPUT_NAME velmora SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS "${WEB_LINK_DEPENDS}"
  CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;${WEB_LINK_ENV}")

target_link_options(velmora_web PRIVATE
  -Oz
  ${WEB_CLOSURE}
  -sENVIRONMENT=web
  -sASYNCIFY
  -sASYNCIFY_ONLY=@${WEB_ASYNCIFY_LIST}
  -sEXPORTED_FUNCTIONS=_main,_VelmoraWebKey,_VelmoraWebKeyName
  # The page keeps views of the heap, so it must not grow.
  -sALLOW_MEMORY_GROWTH=0
  -sMALLOC=emmalloc
  "SHELL:--pre-js ${WEB_SOURCE_DIR}/host_web_keys.js"
  "SHELL:--pre-js ${WEB_SOURCE_DIR}/host_web.js"
  ${WEB_PACKED})

configure_file(${WEB_SOURCE_DIR}/host_web.html ${CMAKE_BINARY_DIR}/index.html COPYONLY)
