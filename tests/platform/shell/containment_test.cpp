// The containment checks and the library roots snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/shell/asset_scope.hpp"
#include "support/process.hpp"

namespace {

namespace shell = kal::platform::shell;
namespace fs = std::filesystem;

// Gives each test a fresh tree in which "covers" is the only root and "private" lies beside it.
// Two links lead from the first into the second, one to a file and one to a folder.
class ContainmentTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  fs::path root, outside;
  std::vector<fs::path> roots;

  void SetUp() override {
    // Resolved first, as the temporary folder may itself be reached through a link and the tests
    // compare whole paths.
    root = fs::canonical(dir.path()) / "covers";
    outside = fs::canonical(dir.path()) / "private";
    fs::create_directories(root / "albums" / "full");
    fs::create_directories(outside);
    std::ofstream(root / "albums" / "full" / "a.jpg") << "a";
    std::ofstream(outside / "secret.txt") << "s";
    fs::create_symlink(outside / "secret.txt", root / "albums" / "full" / "link.jpg");
    fs::create_directory_symlink(outside, root / "albums" / "escape");
    const fs::path folders[] = {root};
    // Comes after the folders are made, since a path has to exist to be resolved in full.
    roots = shell::canonical_roots(folders);
  }
};

TEST_F(ContainmentTest, ExistingPaths) {
  struct Case {
    std::string path;
    bool allowed;
  };
  // What counts is where a path ends up: ".." is fine while it stays inside, and a link into
  // "private" is refused although its name is below the root. The root itself is accepted.
  const Case cases[] = {
      {(root / "albums" / "full" / "a.jpg").string(), true},
      {(root / "albums" / "full" / ".." / "full" / "a.jpg").string(), true},
      {root.string(), true},
      {(root / "albums" / "full" / "link.jpg").string(), false},
      {(root / "albums" / "escape" / "secret.txt").string(), false},
      {(root / ".." / "private" / "secret.txt").string(), false},
      {(outside / "secret.txt").string(), false},
      {(root / "albums" / "full" / "missing.jpg").string(), false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::contained_existing(c.path, roots).has_value(), c.allowed) << c.path;
}

TEST_F(ContainmentTest, TargetsThatDoNotExistYet) {
  struct Case {
    std::string path;
    bool allowed;
  };
  // Folders such as "1x" may be missing, but the path still has to stay inside. Three steps up
  // from covers/albums/1x reach the parent of covers, so that x.jpg would land beside the root.
  // Below "escape" the existing link already leads outside.
  const Case cases[] = {
      {(root / "albums" / "1x" / "a.jpg").string(), true},
      {(root / "albums" / "1x" / "deeper" / "a.jpg").string(), true},
      {(root / "albums" / "1x" / ".." / ".." / ".." / "x.jpg").string(), false},
      {(root / "albums" / "escape" / "1x" / "a.jpg").string(), false},
      {(outside / "1x" / "a.jpg").string(), false},
      {"relative/1x/a.jpg", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::contained_target(c.path, roots).has_value(), c.allowed) << c.path;
  // The result is the full target, including the parts that do not exist yet.
  EXPECT_EQ(shell::contained_target((root / "albums" / "1x" / "a.jpg").string(), roots),
            std::optional<fs::path>(root / "albums" / "1x" / "a.jpg"));
}

TEST_F(ContainmentTest, LibraryRootsAreASnapshot) {
  // Of these three only the first is kept: one folder does not exist and one path is not absolute.
  shell::set_library_roots(
      std::vector<std::string>{outside.string(), (dir.path() / "missing").string(), "relative"});
  auto first = shell::library_roots();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front(), outside);
  // Puts a new, empty list in place and leaves alone the one that first still holds.
  shell::set_library_roots({});
  EXPECT_TRUE(shell::library_roots()->empty());
  EXPECT_EQ(first->size(), 1u) << "a reader keeps the snapshot it took";
}

}  // namespace
