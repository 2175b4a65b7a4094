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

# Values of the build the about page shows: the versions CMake found and the maker's links
# (each empty by default; an empty one hides its link). Rewritten only when they change.
set(KAL_MAKER_NAME "Zembraloque" CACHE STRING "The maker's name on the about page")
set(KAL_MAKER_SITE "" CACHE STRING "The maker's web site")
set(KAL_CONTACT_ADDRESS "contact@zembraloque.com" CACHE STRING "The authors' contact address")
set(KAL_SUPPORT_PATREON "" CACHE STRING "Membership page")
set(KAL_SUPPORT_KOFI "" CACHE STRING "Tipping page")
set(KAL_SUPPORT_PAYPAL "" CACHE STRING "Donation page")
set(KAL_SUPPORT_STAR "" CACHE STRING "Star page of the source repository")
pkg_check_modules(KAL_ABOUT_SOXR QUIET soxr)
pkg_check_modules(KAL_ABOUT_OPUS QUIET opus)
set(kal_about_webkit "${WEBKIT_webkit2gtk-4.1_VERSION}")
set(kal_ui_build_values ${kal_ui_work}/build-values.json)
file(CONFIGURE OUTPUT ${kal_ui_build_values} @ONLY CONTENT [[{
  "links": {
    "makerName": "@KAL_MAKER_NAME@",
    "makerSite": "@KAL_MAKER_SITE@",
    "contact": "@KAL_CONTACT_ADDRESS@",
    "patreon": "@KAL_SUPPORT_PATREON@",
    "kofi": "@KAL_SUPPORT_KOFI@",
    "paypal": "@KAL_SUPPORT_PAYPAL@",
    "star": "@KAL_SUPPORT_STAR@"
  },
  "versions": {
    "gtk": "@GTK3_VERSION@",
    "webkitgtk": "@kal_about_webkit@",
    "sqlite": "@SQLite3_VERSION@",
    "openssl": "@OPENSSL_VERSION@",
    "curl": "@CURL_VERSION_STRING@",
    "boost": "@Boost_VERSION_STRING@",
    "ffmpeg": "@AVCODEC_VERSION@",
    "taglib": "@TAGLIB_VERSION@",
    "icu": "@ICU_VERSION@",
    "vips": "@VIPS_VERSION@",
    "tbb": "@TBB_VERSION@",
    "alsa": "@ALSA_VERSION@",
    "pulse": "@PULSE_VERSION@",
    "soxr": "@KAL_ABOUT_SOXR_VERSION@",
    "opus": "@KAL_ABOUT_OPUS_VERSION@"
  }
}
]])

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
          -DSITE_DIR=${kal_ui_work}/site -DGEN_DIR=${kal_ui_gen} -DBUILD_VALUES=${kal_ui_build_values}
          -DSTAMP=${kal_ui_work}/ui-build.stamp -P ${kal_ui_npm_script}
  DEPENDS ${kal_ui_work}/npm-ci.stamp ${kal_ui_sources} ${kal_ui_npm_script} ${kal_ui_build_values}
  COMMENT "Building and embedding the web UI"
  VERBATIM)

add_custom_target(kal_ui_build DEPENDS ${kal_ui_work}/ui-build.stamp)

set_source_files_properties(${kal_ui_gen}/ui_assets_blob.S PROPERTIES
  OBJECT_DEPENDS ${kal_ui_gen}/ui_assets.bin)
kal_library(kal_ui_assets
  SOURCES ${kal_ui_gen}/ui_assets.cpp ${kal_ui_gen}/ui_assets_blob.S ${PROJECT_SOURCE_DIR}/src/app/ui_assets.hpp)
add_dependencies(kal_ui_assets kal_ui_build)
