# The layers' sources share one precompiled header (fmt, JSON and the standard library), built
# with the build type's flags by KAL_SRC_PCH (cmake/Dependencies.cmake). Like the tests' header, it
# holds only where every user has the same _REENTRANT, so every library defines it.
set(KAL_SRC_PCH kal_src_pch)

# kal_library(<target> SOURCES ... [DEPS ...] [PCH ...])
# A static library of one layer; includes are relative to src/. PCH names headers of its own
# instead of the shared ones.
function(kal_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC kal_base ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  # Eight sources a compile: on two cores the layers take a sixth less compile time. The libraries whose
  # files reuse names in their anonymous namespaces are listed in src/CMakeLists.txt.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${ARG_PCH})
  else()
    target_precompile_headers(${target} REUSE_FROM ${KAL_SRC_PCH})
  endif()
endfunction()

# Tests that open real windows or browsers (labels e2e and ui) hold this ctest lock, so
# they never run beside each other however many jobs ctest runs.
set(KAL_WINDOW_LOCK kal_window)

# Test programs' own sources build with light optimisation and one shared
# precompiled header (the test framework, fmt, JSON and the standard library):
# they are more than half of a fresh build's compile time. The code under test
# keeps the build type's flags. The header holds only where every user has the
# same _REENTRANT (some packages' flags define it), so every test defines it.
# KAL_TEST_PCH names the target that owns the header; tests/CMakeLists.txt
# defines it. They carry no debug information (a fifth less compile time); a failure
# names its file and line itself, and the code under test keeps its line tables.
set(KAL_TEST_COMPILE_OPTIONS -Og -g0 -D_REENTRANT)
set(KAL_TEST_PCH kal_test_pch)

# kal_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program registered as one ctest entry; one labelled e2e or ui
# holds KAL_WINDOW_LOCK.
function(kal_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE kal_base ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KAL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KAL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KAL_APP_BINARY="$<TARGET_FILE_DIR:kalvestra>/kalvestra")
  target_compile_options(${name} PRIVATE ${KAL_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM ${KAL_TEST_PCH})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if("e2e" IN_LIST ARG_LABELS OR "ui" IN_LIST ARG_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${KAL_WINDOW_LOCK})
  endif()
endfunction()
