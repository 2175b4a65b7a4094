# The web UI (ui/) built with vite and compiled into the static library kal_ui_assets,
# which defines kal::app::ui_assets() (src/app/ui_assets.hpp).

find_program(KAL_NODE node)
find_program(KAL_NPM npm)
if(NOT KAL_NODE OR NOT KAL_NPM)
  message(FATAL_ERROR "node and npm are needed to build the web UI (run `make deps`)")
endif()

set(KAL_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(kal_ui_work ${PROJECT_BINARY_DIR}/ui)
set(kal_ui_gen ${kal_ui_work}/gen)
set(kal_ui_npm_script ${PROJECT_SOURCE_DIR}/cmake/UiNpm.cmake)

file(GLOB_RECURSE kal_ui_sources CONFIGURE_DEPENDS
  ${KAL_UI_DIR}/src/*
  ${KAL_UI_DIR}/static/*)
list(APPEND kal_ui_sources
  ${KAL_UI_DIR}/package.json
  ${KAL_UI_DIR}/svelte.config.js
  ${KAL_UI_DIR}/vite.config.ts
  ${KAL_UI_DIR}/tsconfig.json
  ${KAL_UI_DIR}/scripts/embed-assets.mjs
  ${KAL_UI_DIR}/scripts/icon-subset.mjs)

# npm ci only when the lock file changed.
add_custom_command(
  OUTPUT ${kal_ui_work}/npm-ci.stamp
  COMMAND ${CMAKE_COMMAND} -DMODE=ci -DNODE=${KAL_NODE} -DNPM=${KAL_NPM} -DUI_DIR=${KAL_UI_DIR}
          -DSTAMP=${kal_ui_work}/npm-ci.stamp -P ${kal_ui_npm_script}
  DEPENDS ${KAL_UI_DIR}/package-lock.json ${KAL_UI_DIR}/package.json ${kal_ui_npm_script}
  COMMENT "Installing the web UI's packages"
  VERBATIM)

# The generator rewrites its outputs only when they change (byproducts get restat), so an
# unchanged UI recompiles nothing.
add_custom_command(
  OUTPUT ${kal_ui_work}/ui-build.stamp
  BYPRODUCTS ${kal_ui_gen}/ui_assets.cpp ${kal_ui_gen}/ui_assets_blob.S ${kal_ui_gen}/ui_assets.bin
  COMMAND ${CMAKE_COMMAND} -DMODE=build -DNODE=${KAL_NODE} -DNPM=${KAL_NPM} -DUI_DIR=${KAL_UI_DIR}
          -DSITE_DIR=${kal_ui_work}/site -DGEN_DIR=${kal_ui_gen}
          -DSTAMP=${kal_ui_work}/ui-build.stamp -P ${kal_ui_npm_script}
  DEPENDS ${kal_ui_work}/npm-ci.stamp ${kal_ui_sources} ${kal_ui_npm_script}
  COMMENT "Building and embedding the web UI"
  VERBATIM)

add_custom_target(kal_ui_build DEPENDS ${kal_ui_work}/ui-build.stamp)

set_source_files_properties(${kal_ui_gen}/ui_assets_blob.S PROPERTIES
  OBJECT_DEPENDS ${kal_ui_gen}/ui_assets.bin)
kal_library(kal_ui_assets
  SOURCES ${kal_ui_gen}/ui_assets.cpp ${kal_ui_gen}/ui_assets_blob.S ${PROJECT_SOURCE_DIR}/src/app/ui_assets.hpp)
add_dependencies(kal_ui_assets kal_ui_build)
