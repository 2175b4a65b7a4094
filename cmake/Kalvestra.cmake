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
# The lock's chain is the suite's longest path: the tests beside it that mostly compute (the
# fuzz build and run, vitest) start through KAL_BACKGROUND, a lower priority, and take the
# processor time the chain leaves.
find_program(KAL_NICE nice REQUIRED)
set(KAL_BACKGROUND ${KAL_NICE} -n 10)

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

# kal_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [PROGRAM p])
# A GoogleTest suite registered as one ctest entry; one labelled e2e or ui holds
# KAL_WINDOW_LOCK. The suites of a folder of tests/ (its first source's top folder,
# or PROGRAM) share one program, built eight sources a compile: compiling and linking
# every suite on its own took twice the time, the same templates instantiated and
# generated in each. The entry runs the program on its own sources' tests
# (--kal-test-file, see tests/support/test_main.cpp). <name> stays a target that
# builds the program; kal_test_compile gives it definitions or include folders,
# add_dependencies what it needs built first. kal_test_programs() makes the programs.
function(kal_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROGRAM" "SOURCES;DEPS;LABELS" ${ARGN})
  if(KAL_TEST_PROGRAM_PER_SUITE)
    set(ARG_PROGRAM ${name})
  elseif(NOT ARG_PROGRAM)
    list(GET ARG_SOURCES 0 first)
    string(REGEX REPLACE "/.*" "" ARG_PROGRAM "${first}")
  endif()
  set(program kal_tests_${ARG_PROGRAM})
  set(files "")
  foreach(source IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE "${source}" AND source MATCHES "_test\\.cpp$")
      list(APPEND files --kal-test-file=${source})
    endif()
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "kal_test(${name}): no source of tests (*_test.cpp)")
  endif()
  add_custom_target(${name})
  set_target_properties(${name} PROPERTIES KAL_TEST_SOURCES "${ARG_SOURCES}" KAL_TEST_DEPS "${ARG_DEPS}")
  set_property(GLOBAL APPEND PROPERTY KAL_TEST_PROGRAMS ${program})
  set_property(GLOBAL APPEND PROPERTY KAL_TEST_SUITES_${program} ${name})
  add_test(NAME ${name} COMMAND ${program} ${files})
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

# kal_test_compile(<name> [DEFINES ...] [INCLUDES ...])
# Definitions and include folders a suite's sources need; its program gets them all,
# and two suites of one program may not give one name two values.
function(kal_test_compile name)
  cmake_parse_arguments(ARG "" "" "DEFINES;INCLUDES" ${ARGN})
  set_property(TARGET ${name} APPEND PROPERTY KAL_TEST_DEFINES ${ARG_DEFINES})
  set_property(TARGET ${name} APPEND PROPERTY KAL_TEST_INCLUDES ${ARG_INCLUDES})
endfunction()

# One program a suite, each source compiled alone: slower to build, for a suite that
# misbehaves beside others.
option(KAL_TEST_PROGRAM_PER_SUITE "Build every test suite as a program of its own" OFF)

# Makes the programs of the suites kal_test registered; called once they all are.
function(kal_test_programs)
  get_property(programs GLOBAL PROPERTY KAL_TEST_PROGRAMS)
  list(REMOVE_DUPLICATES programs)
  foreach(program IN LISTS programs)
    get_property(suites GLOBAL PROPERTY KAL_TEST_SUITES_${program})
    set(sources "")
    set(deps "")
    set(defines "")
    set(includes "")
    set(needs "")
    foreach(key IN LISTS keys)
      unset(value_${key})
    endforeach()
    set(keys "")
    foreach(suite IN LISTS suites)
      get_property(v TARGET ${suite} PROPERTY KAL_TEST_SOURCES)
      list(APPEND sources ${v})
      get_property(v TARGET ${suite} PROPERTY KAL_TEST_DEPS)
      list(APPEND deps ${v})
      get_property(v TARGET ${suite} PROPERTY KAL_TEST_INCLUDES)
      list(APPEND includes ${v})
      get_property(v TARGET ${suite} PROPERTY MANUALLY_ADDED_DEPENDENCIES)
      list(APPEND needs ${v})
      get_property(v TARGET ${suite} PROPERTY KAL_TEST_DEFINES)
      foreach(define IN LISTS v)
        string(REGEX REPLACE "=.*" "" key "${define}")
        if(DEFINED value_${key} AND NOT "${value_${key}}" STREQUAL "${define}")
          message(FATAL_ERROR "${program}: ${suite} defines ${define}, another suite ${value_${key}}")
        endif()
        set(value_${key} "${define}")
        list(APPEND keys ${key})
        list(APPEND defines "${define}")
      endforeach()
      add_dependencies(${suite} ${program})
    endforeach()
    foreach(list IN ITEMS sources deps defines includes needs)
      list(REMOVE_DUPLICATES ${list})
    endforeach()
    list(SORT sources)
    add_executable(${program} ${sources})
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${includes})
    target_link_libraries(${program} PRIVATE kal_base ${deps} kal_test_main GTest::gmock)
    target_compile_definitions(${program} PRIVATE
      KAL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KAL_BINARY_DIR="${PROJECT_BINARY_DIR}"
      KAL_APP_BINARY="$<TARGET_FILE_DIR:kalvestra>/kalvestra"
      KAL_TEST_PROGRAM="${program}"
      ${defines})
    target_compile_options(${program} PRIVATE ${KAL_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${program} REUSE_FROM ${KAL_TEST_PCH})
    # Sources whose file-local names meet another's in a batch keep them in
    # `namespace { namespace KAL_UNITY_ID {`, a name of their own in the batch.
    if(KAL_TEST_PROGRAM_PER_SUITE)
      target_compile_definitions(${program} PRIVATE KAL_UNITY_ID=)
    else()
      set_target_properties(${program} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8
                            UNITY_BUILD_UNIQUE_ID KAL_UNITY_ID)
    endif()
    # Helpers compiled into a program (not *_test.cpp) stay out of the batches.
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "_test\\.cpp$")
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    if(needs)
      add_dependencies(${program} ${needs})
    endif()
  endforeach()
endfunction()
