// The main of every test program: GoogleTest's, with the selection of tests by source file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.hpp"

namespace kal::test {
namespace {

// The files asked for on the command line, as given; self_command() passes them on to a child.
std::vector<std::string> selected_files;
// The compiled paths of the files with at least one test to run. They have the form of __FILE__,
// so FileEnvironment can look itself up by exact match.
std::set<std::string> active_files;
bool selection_made = false;

// GoogleTest's wildcards: '*' any run of characters, '?' one.
bool glob(std::string_view pattern, std::string_view name) {
  // `star` is the last '*' seen and `mark` the place in `name` where its run ends. Going back to
  // the last '*' is enough. "*ab" against "aab": the star first takes nothing, 'b' fails on the
  // second 'a', the star grows to one character and the rest matches.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' take one more character and tries the rest of the pattern again from
      // there.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_glob(std::string_view patterns, std::string_view name) {
  while (true) {
    // Without a colon substr(0, npos) is the whole rest, which is then the last pattern.
    const auto colon = patterns.find(':');
    if (glob(patterns.substr(0, colon), name)) return true;
    if (colon == std::string_view::npos) return false;
    patterns.remove_prefix(colon + 1);
  }
}

// --gtest_filter's rule: positive patterns, then '-' and negative ones.
bool filter_matches(std::string_view filter, std::string_view name) {
  // "TestFiles.*-*Idle" splits into the positive "TestFiles.*" and the negative "*Idle".
  const auto dash = filter.find('-');
  std::string_view positive = filter.substr(0, dash);
  // A filter of negative patterns alone starts from all tests.
  if (positive.empty()) positive = "*";
  if (!any_glob(positive, name)) return false;
  return dash == std::string_view::npos || !any_glob(filter.substr(dash + 1), name);
}

// A test's file is the path its compile saw: absolute, or relative to the build folder.
bool same_file(std::string_view seen, std::string_view wanted) {
  if (seen == wanted) return true;
  // The slash keeps "support/a.cpp" from matching "mysupport/a.cpp", and the strict size test
  // keeps its index from running below zero.
  return seen.size() > wanted.size() && seen.ends_with(wanted) &&
         seen[seen.size() - wanted.size() - 1] == '/';
}

// Wraps an environment so that it follows the file selection. Registration happens during static
// initialization, before main has read the options, so the choice is put off to SetUp().
// GoogleTest owns the wrapper and the wrapper owns `inner_`, which must therefore come from new.
class FileEnvironment : public ::testing::Environment {
 public:
  FileEnvironment(const char* file, ::testing::Environment* inner) : file_(file), inner_(inner) {}
  ~FileEnvironment() override { delete inner_; }
  void SetUp() override {
    set_up_ = !selection_made || active_files.contains(file_);
    if (set_up_) inner_->SetUp();
  }
  void TearDown() override {
    if (set_up_) inner_->TearDown();
  }

 private:
  std::string file_;
  ::testing::Environment* inner_;
  // Remembers the choice, so that an environment that was skipped is not torn down.
  bool set_up_ = false;
};

}  // namespace

::testing::Environment* add_file_environment(const char* file, ::testing::Environment* env) {
  return ::testing::AddGlobalTestEnvironment(new FileEnvironment(file, env));
}

std::vector<std::string> self_command() {
  // The link gives the full path of the running program, whatever argv[0] or the current folder
  // is.
  std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string()};
  for (const auto& file : selected_files) argv.push_back("--kal-test-file=" + file);
  return argv;
}

// Walks the registered tests, matches them by file and by name filter, and hands the result to
// GoogleTest as a filter of full names. Returns 1 before any test runs when the selection can't be
// met.
int run_test_files(const std::vector<std::string>& files) {
  selected_files = files;
  const std::string filter = GTEST_FLAG_GET(filter);
  const auto& unit = *::testing::UnitTest::GetInstance();
  std::vector<int> found(files.size(), 0);
  std::string chosen;
  // Names of the tests left out: a filter by name would run them too.
  std::map<std::string, std::string> others;
  std::vector<std::string> names;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const auto& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const auto& info = *suite.GetTestInfo(j);
      const std::string name = std::string(suite.name()) + "." + info.name();
      // A test counts for the first entry it fits, so a file given twice leaves the second entry
      // at zero and the run fails.
      std::size_t k = 0;
      while (k < files.size() && !same_file(info.file(), files[k])) ++k;
      if (!files.empty() && k == files.size()) {
        others.emplace(name, info.file());
        continue;
      }
      // Counted before the name filter: a file whose tests are all filtered out is still a file
      // with tests.
      if (!files.empty()) ++found[k];
      if (!filter_matches(filter, name)) continue;
      active_files.insert(info.file());
      names.push_back(name);
      if (!chosen.empty()) chosen += ':';
      chosen += name;
    }
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (found[k] == 0) {
      std::fprintf(stderr, "no test of this program comes from %s\n", files[k].c_str());
      return 1;
    }
  }
  for (const auto& name : names) {
    if (const auto other = others.find(name); other != others.end()) {
      std::fprintf(stderr, "the test %s is also one of %s\n", name.c_str(), other->second.c_str());
      return 1;
    }
  }
  // Must come before RUN_ALL_TESTS, which calls the SetUp() that reads it.
  selection_made = true;
  // With files given but no test left, "-*" excludes everything. Without files the caller's own
  // filter stays in force.
  if (!files.empty()) GTEST_FLAG_SET(filter, chosen.empty() ? std::string("-*") : chosen);
  return RUN_ALL_TESTS();
}

}  // namespace kal::test

// Takes out the program's own option and leaves the rest to GoogleTest, whose flags must be parsed
// before run_test_files() reads the filter.
int main(int argc, char** argv) {
  constexpr std::string_view option = "--kal-test-file=";
  std::vector<std::string> files;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i > 0 && arg.starts_with(option)) {
      files.emplace_back(arg.substr(option.size()));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  // Ends the array as argv ends; `count` was taken before, so it leaves the null out.
  args.push_back(nullptr);
  ::testing::InitGoogleTest(&count, args.data());
  return kal::test::run_test_files(files);
}
