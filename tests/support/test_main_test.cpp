/*
 * Checks the selection of tests by source file from the outside: it starts this same program as a
 * child with various options and looks at its status and output. A second source file with one
 * test of its own serves as the file to leave out. A child must not be made to run one of the
 * tests that start children, or it would start more in turn, so the children either run an empty
 * test, list names or stop at a bad selection.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/test_files.hpp"

namespace {

constexpr const char* own_file = "support/test_main_test.cpp";
constexpr const char* other_file = "support/test_main_peer_test.cpp";
constexpr const char* marker = "environment of the selection test set up";

// Leaves a trace on standard output, from which the parent can tell whether a child set the
// environment up.
class MarkedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::printf("%s\n", marker);
    std::fflush(stdout);
  }
};
KAL_TEST_ENVIRONMENT(new MarkedEnvironment);

// Takes just the program path from self_command(), so a selection given to the parent does not
// leak into the child. `home` lives until the child has ended.
kal::test::ProcessResult run_program(std::vector<std::string> args) {
  kal::test::TempDir home;
  std::vector<std::string> argv = {kal::test::self_command().front()};
  argv.insert(argv.end(), args.begin(), args.end());
  return kal::test::run_process(argv, kal::test::isolated_env(home.path()));
}

// Does nothing, so that a child can run it at no cost.
TEST(TestFiles, Idle) {}

// The second file and the filter are good and would run Idle; the first file alone has to stop the
// run before any test starts.
TEST(TestFiles, AFileWithoutTestsFailsTheRun) {
  const auto r = run_program({"--kal-test-file=support/no_such_test.cpp",
                              "--kal-test-file=" + std::string(own_file), "--gtest_filter=TestFiles.Idle"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no test of this program comes from support/no_such_test.cpp"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("TestFiles.Idle"), std::string::npos) << r.out;
}

TEST(TestFiles, ARunListsTheTestsOfItsFilesAndFilter) {
  struct Case {
    std::vector<std::string> args;
    // Texts that must and must not appear in the listing. The dot keeps "TestFiles." from matching
    // "TestFilesPeer.", and the two spaces in "  Idle" are the indent GoogleTest gives a test
    // under its suite.
    std::vector<std::string> listed, unlisted;
  } const cases[] = {
      {{"--kal-test-file=" + std::string(own_file)}, {"TestFiles.", "  Idle"}, {"TestFilesPeer."}},
      {{"--kal-test-file=" + std::string(other_file)}, {"TestFilesPeer."}, {"TestFiles."}},
      {{"--kal-test-file=" + std::string(own_file), "--kal-test-file=" + std::string(other_file)},
       {"TestFiles.", "TestFilesPeer."},
       {}},
      {{"--kal-test-file=" + std::string(own_file), "--gtest_filter=*Idle:*Runs"},
       {"  Idle"},
       {"AFileWithoutTestsFailsTheRun", "TestFilesPeer."}},
      {{"--kal-test-file=" + std::string(own_file), "--gtest_filter=TestFiles.*-*Idle"},
       {"AFileWithoutTestsFailsTheRun"},
       {"  Idle"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Listing runs no test, so even a selection that includes the child-starting tests ends there.
    // It also makes sure that args[1] below exists.
    args.emplace_back("--gtest_list_tests");
    const auto r = run_program(args);
    SCOPED_TRACE(args.front() + " " + args[1]);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& name : c.listed) EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    for (const auto& name : c.unlisted)
      EXPECT_EQ(r.out.find(name), std::string::npos) << name << "\n" << r.out;
  }
}

TEST(TestFiles, AFilesEnvironmentIsSetUpOnlyForItsTests) {
  const auto own = run_program({"--kal-test-file=" + std::string(own_file), "--gtest_filter=TestFiles.Idle"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_NE(own.out.find(marker), std::string::npos) << own.out;
  // The count shows that the filter let exactly one test through, so the marker belongs to a run
  // that really took place.
  EXPECT_NE(own.out.find("[  PASSED  ] 1 test"), std::string::npos) << own.out;
  const auto other =
      run_program({"--kal-test-file=" + std::string(other_file), "--gtest_filter=TestFilesPeer.Runs"});
  EXPECT_EQ(other.status, 0) << other.err;
  // The environment is registered in this child too, as it is the same program; it stays silent
  // because no test of its file runs.
  EXPECT_EQ(other.out.find(marker), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("[  PASSED  ] 1 test"), std::string::npos) << other.out;
}

}  // namespace
