// The move service's path texts, its time look-up, the companion files and
// the removal of emptied folders, on real folders; one file's move.
#include "service/library/move_service.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
namespace move = kal::service::library::move_service;

void touch(const fs::path& p, const std::string& bytes = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << bytes;
}

TEST(MoveService, PathTexts) {
  const std::pair<const char*, const char*> parents[] = {
      {"/music/a/01.flac", "/music/a"},  {"01.flac", ""}, {"/01.flac", ""},
      {"C:\\Music\\x.mp3", "C:\\Music"}, {"a/b/", "a/b"}, {"a\\b/c", "a\\b"}};
  for (const auto& [in, want] : parents) EXPECT_EQ(move::parent_of(in), want) << in;
  const std::pair<const char*, const char*> stems[] = {{"01 - Song.flac", "01 - Song"},
                                                       {"archive.tar.gz", "archive.tar"},
                                                       {"noext", "noext"},
                                                       {".hidden", ""},
                                                       {"name.", "name"},
                                                       {"", ""}};
  for (const auto& [in, want] : stems) EXPECT_EQ(move::stem_of(in), want) << in;
  struct Same {
    const char* a;
    const char* b;
    bool same;
  };
  const Same same[] = {{"/a/b/", "/a/b", true},
                       {"C:\\a\\b", "C:/a/b", true},
                       {"/A", "/a", false},
                       {"/", "", true},
                       {"/a//b", "/a/b", false}};
  for (const auto& c : same) EXPECT_EQ(move::same_path(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(MoveService, ModifiedAt) {
  kal::test::TempDir dir;
  const fs::path f = dir.path() / "f";
  touch(f);
  const struct timespec times[2] = {{1, 900'000'000}, {1, 900'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  EXPECT_EQ(move::modified_at(f), 1);
  EXPECT_EQ(move::modified_at((dir.path() / "none").string()), std::nullopt);
  EXPECT_TRUE(move::modified_at(dir.path().string()));
  fs::create_symlink(f, dir.path() / "link");
  EXPECT_EQ(move::modified_at((dir.path() / "link").string()), 1);
  fs::create_symlink(dir.path() / "none", dir.path() / "dangling");
  EXPECT_EQ(move::modified_at((dir.path() / "dangling").string()), std::nullopt);
}

TEST(MoveService, Companions) {
  kal::test::TempDir dir;
  const auto src = dir.path().string();
  touch(dir.path() / "Song.LRC");
  touch(dir.path() / "Song.cue");
  touch(dir.path() / "Other.Lrc");
  auto found = move::companions_of(src, "Song", "/t", "01 Song");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (std::pair{src + "/Song.LRC", std::string("/t/01 Song.LRC")}));
  EXPECT_EQ(found[1], (std::pair{src + "/Song.cue", std::string("/t/01 Song.cue")}));
  EXPECT_TRUE(move::companions_of(src, "Other", "/t", "x").empty());

  for (const char* name :
       {"cover.jpg", "Folder.PNG", "album.m3u8", "notes.txt", "scan.jpg", "noext", "x.NFO"})
    touch(dir.path() / "f" / name);
  fs::create_directories(dir.path() / "f" / "sub.txt");
  fs::create_symlink(dir.path() / "f" / "notes.txt", dir.path() / "f" / "link.txt");
  EXPECT_EQ(move::folder_companions((dir.path() / "f").string()),
            (std::vector<std::string>{"Folder.PNG", "album.m3u8", "cover.jpg", "notes.txt", "x.NFO"}));
  EXPECT_TRUE(move::folder_companions((dir.path() / "missing").string()).empty());
}

TEST(MoveService, PruningStopsAtTheRoots) {
  kal::test::TempDir dir;
  const std::string lib = (dir.path() / "lib").string();
  struct Case {
    const char* name;
    std::vector<std::string> make;  // folders below lib, then the candidate first
    std::string root;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  std::string deep;
  for (int i = 0; i < 101; ++i) deep += "/d";
  const Case cases[] = {
      {"B then A", {"/A/B"}, lib, {"/A/B", "/A"}, {""}},
      {"root with a trailing slash", {"/A/B"}, lib + "/", {"/A/B", "/A"}, {""}},
      {"root with a backslash", {"/A/B"}, "\\" + lib.substr(1), {"/A/B", "/A"}, {""}},
      {"the file-system root removes nothing", {"/A/B"}, "/", {}, {"/A/B"}},
      {"a hidden file keeps its folder", {"/A/B", "/A/.h"}, lib, {"/A/B"}, {"/A"}},
      {"101 nested: the 100 deepest go", {deep}, lib, {deep}, {"/d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lib);
    fs::create_directories(lib + c.make[0]);
    for (std::size_t i = 1; i < c.make.size(); ++i) touch(lib + c.make[i]);
    move::prune_emptied_dirs({lib + c.make[0], lib + "/gone-before"}, {c.root});
    for (const auto& g : c.gone) EXPECT_FALSE(fs::exists(lib + g)) << g;
    for (const auto& k : c.kept) EXPECT_TRUE(fs::exists(lib + k)) << k;
  }
}

TEST(MoveService, MoveFileNeverReplaces) {
  kal::test::TempDir dir;
  const fs::path a = dir.path() / "a.flac";
  const fs::path b = dir.path() / "new" / "deeper" / "b.flac";
  touch(a, "A");
  ASSERT_TRUE(move::move_file(a.string(), b.string()));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(kal::test::read_file(b), "A");
  touch(a, "other");
  auto taken = move::move_file(a.string(), b.string());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "File exists");
  EXPECT_EQ(kal::test::read_file(b), "A");
  EXPECT_EQ(kal::test::read_file(a), "other");
  auto gone = move::move_file((dir.path() / "none").string(), (dir.path() / "x").string());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No such file or directory");
}

}  // namespace
