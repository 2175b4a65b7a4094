# Script mode (cmake -P) steps of the web UI build, run under a lock on the ui/ folder so that
# several build directories never install or build the UI at the same time.
#   MODE=ci     install ui/node_modules when package-lock.json differs from the last install,
#               then touch STAMP
#   MODE=build  the same check, then svelte-kit sync (it writes .svelte-kit/tsconfig.json, which
#               ui/tsconfig.json extends), vite build into SITE_DIR and the embedding sources into GEN_DIR
# Needs: NODE, NPM, UI_DIR; STAMP for ci; SITE_DIR, GEN_DIR, BUILD_VALUES (the about page's
# values, JSON) and STAMP for build.

file(LOCK ${UI_DIR}/.build.lock GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "ui: cannot lock ${UI_DIR}/.build.lock: ${lock_result}")
endif()

# node_modules remembers which lock file it was installed from.
file(SHA256 ${UI_DIR}/package-lock.json wanted)
set(mark ${UI_DIR}/node_modules/.kal-lock-sha256)
set(installed "")
if(EXISTS ${mark})
  file(READ ${mark} installed)
endif()
if(NOT installed STREQUAL wanted)
  message(STATUS "ui: npm ci")
  execute_process(
    COMMAND ${NPM} ci --no-audit --no-fund --prefer-offline
    WORKING_DIRECTORY ${UI_DIR}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ui: npm ci failed (${rc})")
  endif()
  file(WRITE ${mark} ${wanted})
endif()

if(MODE STREQUAL "build")
  execute_process(
    COMMAND ${NODE} ${UI_DIR}/node_modules/@sveltejs/kit/svelte-kit.js sync
    WORKING_DIRECTORY ${UI_DIR}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ui: svelte-kit sync failed (${rc})")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KAL_UI_OUT=${SITE_DIR} KAL_UI_BUILD_VALUES=${BUILD_VALUES}
            ${NODE} ${UI_DIR}/node_modules/vite/bin/vite.js build --logLevel warn
    WORKING_DIRECTORY ${UI_DIR}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ui: vite build failed (${rc})")
  endif()
  execute_process(
    COMMAND ${NODE} ${UI_DIR}/scripts/embed-assets.mjs ${SITE_DIR} ${GEN_DIR}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ui: embedding failed (${rc})")
  endif()
endif()

file(TOUCH ${STAMP})
