#pragma once
// Test programs hold the tests of many source files; a run names the files whose tests it
// runs (--kal-test-file=<path under tests/>, repeated), and a file with no test fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kal::test {

// Registers `env` for the tests of `file` (__FILE__): it is set up and torn down only in a
// run where one of that file's tests runs.
::testing::Environment* add_file_environment(const char* file, ::testing::Environment* env);

// This program with this run's file selection, to start again as a child.
std::vector<std::string> self_command();

// The body of main: selects the tests of `files` (all when empty) and runs them.
int run_test_files(const std::vector<std::string>& files);

}  // namespace kal::test

#define KAL_TEST_CONCAT_(a, b) a##b
#define KAL_TEST_CONCAT(a, b) KAL_TEST_CONCAT_(a, b)
// A global test environment of this source file.
#define KAL_TEST_ENVIRONMENT(env)                                        \
  [[maybe_unused]] static ::testing::Environment* const KAL_TEST_CONCAT( \
      kal_file_environment_, __COUNTER__) = ::kal::test::add_file_environment(__FILE__, env)
