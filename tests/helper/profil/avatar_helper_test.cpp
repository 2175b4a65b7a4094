// Which avatar texts remove_if_ours deletes, on real files in the test's
// own data directory.
#include "helper/profil/avatar_helper.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace avatar_helper = kal::helper::profil::avatar_helper;

// The accepted shape: lower-case hexadecimal groups of 8, 4, 4, 4 and 12 joined by hyphens, then
// ".jpg".
constexpr const char* uuid_name = "0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6d.jpg";

// Points both HOME and XDG_DATA_HOME into a temporary directory, because the code under test
// deletes files and must not reach the user's own.
class AvatarHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    fs::create_directories(avatars_);
    fs::create_directories(pictures_);
  }
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
  }
  // Creates missing parent folders too. The temporary stream closes at the end of its statement,
  // so the file is complete when touch returns.
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }

  // Must stay declared before avatars_ and pictures_: members are initialised in declaration order
  // and both are built from it.
  kal::test::TempDir home_;
  fs::path avatars_ = home_.path() / "data" / "com.zembraloque.kalvestra" / "avatars";
  fs::path pictures_ = home_.path() / "Pictures";
};

TEST_F(AvatarHelperTest, TheFolderFollowsTheDataDirectory) {
  EXPECT_EQ(avatar_helper::avatars_dir(), avatars_);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(avatar_helper::avatars_dir(), home_.path() / ".local/share/com.zembraloque.kalvestra/avatars");
  // A relative XDG_DATA_HOME is ignored, and with HOME gone as well the current directory is what
  // remains.
  setenv("XDG_DATA_HOME", "relative", 1);
  unsetenv("HOME");
  EXPECT_EQ(avatar_helper::avatars_dir(), fs::path("./com.zembraloque.kalvestra/avatars"));
}

TEST_F(AvatarHelperTest, OnlyRegularAvatarFilesDirectlyInTheFolderGo) {
  struct Case {
    const char* what;
    // Makes what the case needs; gives the avatar text and the file that must
    // be gone (deleted) or stay afterwards.
    std::function<std::pair<std::string, fs::path>()> setup;
    // Serves as the expected answer of is_ours too, so the check and the deletion cannot drift
    // apart.
    bool deleted;
  };
  const fs::path own = avatars_ / uuid_name;
  // The lambdas only run in the loop below, each just before its own check. Several cases put
  // different things at the same path, a file, a link or a folder, so they could not all be set up
  // at once.
  const Case cases[] = {
      {"an avatar file", [&] { touch(own); return std::pair{own.string(), own}; }, true},
      {"the same through \".\"",
       [&] {
         touch(own);
         return std::pair{(avatars_ / "." / uuid_name).string(), own};
       },
       true},
      {"a picture elsewhere",
       [&] {
         touch(pictures_ / uuid_name);
         return std::pair{(pictures_ / uuid_name).string(), pictures_ / uuid_name};
       },
       false},
      {"a \"..\" component",
       [&] {
         // The text leads to the very same file, but a ".." is refused wherever it points, while a
         // "." is accepted.
         touch(own);
         return std::pair{(avatars_ / ".." / "avatars" / uuid_name).string(), own};
       },
       false},
      {"a sibling folder whose name begins with avatars",
       [&] {
         // Comparing the paths as plain text prefixes would take avatars-old for the avatars
         // folder.
         const fs::path f = avatars_.parent_path() / "avatars-old" / uuid_name;
         touch(f);
         return std::pair{f.string(), f};
       },
       false},
      {"a subfolder of the folder",
       [&] {
         const fs::path f = avatars_ / "sub" / uuid_name;
         touch(f);
         return std::pair{f.string(), f};
       },
       false},
      {"another name in the folder",
       [&] {
         touch(avatars_ / "notes.jpg");
         return std::pair{(avatars_ / "notes.jpg").string(), avatars_ / "notes.jpg"};
       },
       false},
      {"an upper-case UUID",
       [&] {
         const fs::path f = avatars_ / "0B6C9D3E-2F41-4A8B-9C7D-1E2F3A4B5C6D.jpg";
         touch(f);
         return std::pair{f.string(), f};
       },
       false},
      {"a link in the folder to a picture",
       [&] {
         // The watched path is the link's target, so the case shows that the picture itself
         // survives.
         touch(pictures_ / "me.jpg");
         fs::create_symlink(pictures_ / "me.jpg", own);
         return std::pair{own.string(), pictures_ / "me.jpg"};
       },
       false},
      {"a folder of an avatar's name",
       [&] {
         fs::create_directory(own);
         return std::pair{own.string(), own};
       },
       false},
      {"a path through a link to the folder",
       [&] {
         // The file is a real avatar, but it is reached by another name of the folder, and that
         // name is not accepted.
         touch(own);
         fs::create_symlink(avatars_, home_.path() / "faces");
         return std::pair{(home_.path() / "faces" / uuid_name).string(), own};
       },
       false},
      {"a relative path", [&] { touch(own); return std::pair{std::string(uuid_name), own}; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [text, file] = c.setup();
    // What the profile commands accept as an avatar is what may be deleted.
    EXPECT_EQ(avatar_helper::is_ours(text), c.deleted);
    avatar_helper::remove_if_ours(text);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link would count as present whatever it
    // points to.
    EXPECT_EQ(!fs::exists(fs::symlink_status(file, ec)), c.deleted);
    // A fresh folder for the next case.
    fs::remove_all(avatars_);
    fs::remove_all(avatars_.parent_path() / "avatars-old");
    fs::remove(home_.path() / "faces");
    fs::create_directories(avatars_);
  }
}

TEST_F(AvatarHelperTest, AMissingFileIsNotOurs) {
  // Both folder and name are right here; what is lacking is a regular file at the path.
  EXPECT_FALSE(avatar_helper::is_ours((avatars_ / uuid_name).string()));
  EXPECT_FALSE(avatar_helper::is_ours(""));
  // The explicit length keeps the leading NUL byte in the text; without it the view would be empty
  // and repeat the case above.
  EXPECT_FALSE(avatar_helper::is_ours(std::string_view("\0x", 2)));
}

TEST_F(AvatarHelperTest, NothingToDeleteIsNoFault) {
  // The calls return nothing to check, so the test passes if none of them throws or crashes.
  avatar_helper::remove_if_ours(std::nullopt);
  avatar_helper::remove_if_ours(std::string());
  avatar_helper::remove_if_ours(std::string("\0x", 2));
  avatar_helper::remove_if_ours((avatars_ / uuid_name).string());  // already gone
  fs::remove_all(avatars_);
  avatar_helper::remove_if_ours((avatars_ / uuid_name).string());  // no folder
  SUCCEED();
}

TEST_F(AvatarHelperTest, AFolderReplacedByALinkIsNotFollowed) {
  fs::remove_all(avatars_);
  // The text and the name are those of a valid avatar, so the refusal can only come from the
  // folder being a link.
  fs::create_symlink(pictures_, avatars_);
  touch(pictures_ / uuid_name);
  avatar_helper::remove_if_ours((avatars_ / uuid_name).string());
  EXPECT_TRUE(fs::exists(pictures_ / uuid_name));
}

TEST_F(AvatarHelperTest, AvatarNames) {
  // This check sees the name alone and never the disk. The near misses differ by one property
  // each: extension, hyphens, a "g" that is no hexadecimal digit, and a temporary file's name
  // wrapped around a valid one.
  const std::pair<const char*, bool> cases[] = {
      {uuid_name, true},
      {"0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6d.jpeg", false},
      {"0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6d.png", false},
      {"0b6c9d3e2f414a8b9c7d1e2f3a4b5c6d.jpg", false},
      {"0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6g.jpg", false},
      {".0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6d.jpg.12.abcd.tmp", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(avatar_helper::is_avatar_name(name), expected) << name;
}

}  // namespace
