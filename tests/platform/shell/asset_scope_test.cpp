/*
 * Follows an asset request from its URL to an open file. asset_url_path decodes the URL into a
 * path, scoped_file decides whether that path leads to a file below one of the roots, and
 * open_asset adds the size cap and hands over a descriptor. The roots come from asset_roots. Real
 * files and links in a temporary folder are used, because the answers depend on what the file
 * system holds.
 */
#include "platform/shell/asset_scope.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "support/process.hpp"

namespace kal::platform::shell {
namespace {
namespace fs = std::filesystem;

TEST(AssetScope, UrlToPath) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> path;
  };
  // This step only decodes: ".." stays in the path and a byte that is not UTF-8 passes through.
  // The query and the fragment are cut off. An empty path, an encoded zero byte, another host or
  // another scheme gives no path.
  static const Case cases[] = {
      {"asset://localhost/%2Fhome%2Fu%2Fa.png", "/home/u/a.png"},
      {"asset://localhost/home/u/a.png", "/home/u/a.png"},
      {"asset://localhost/%2Fhome/u/a%20b.png", "/home/u/a b.png"},
      {"asset://localhost/%2Fh%2Fa.png?v=2", "/h/a.png"},
      {"asset://localhost/%2Fh%2Fa.png#x", "/h/a.png"},
      {"asset://localhost/%2Fh%2F%C3%A9.png", "/h/\xC3\xA9.png"},
      {"asset://localhost/%2Fh%2F%FF.png", "/h/\xFF.png"},
      {"asset://localhost/%2Fh%2F..%2Fx", "/h/../x"},
      {"asset://localhost/", std::nullopt},
      {"asset://localhost/%2Fa%00b", std::nullopt},
      {"asset://other/%2Fh%2Fa.png", std::nullopt},
      {"http://localhost/%2Fh%2Fa.png", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = asset_url_path(c.url);
    if (c.path) {
      ASSERT_TRUE(got) << c.url;
      EXPECT_EQ(*got, *c.path) << c.url;
    } else {
      EXPECT_FALSE(got) << c.url;
    }
  }
}

TEST(AssetScope, OnlyFilesBelowTheRoots) {
  test::TempDir tmp;
  // "home2" begins with the same characters as "home", so comparing the paths as plain text would
  // let the sibling in.
  const fs::path home = tmp.path() / "home", app = home / ".local/share/app",
                 outside = tmp.path() / "outside", sibling = tmp.path() / "home2";
  for (const auto& d : {app, outside, sibling, home / "dir"}) fs::create_directories(d);
  for (const auto& f : {home / "a.png", app / "c.png", outside / "o.png", sibling / "s.png"})
    std::ofstream(f) << "x";
  // One link leads out of the root and the other stays within it. The target decides, not the
  // place of the link.
  fs::create_symlink(outside / "o.png", home / "link.png");
  fs::create_symlink(home / "a.png", home / "inside-link.png");
  const auto roots = asset_roots(app, home);

  struct Case {
    fs::path path;
    bool allowed;
  };
  // Folders are refused even inside a root, and so is the root itself.
  const Case cases[] = {
      {home / "a.png", true},
      {app / "c.png", true},
      {home / "inside-link.png", true},
      {home / "dir/../a.png", true},
      {outside / "o.png", false},
      {home / "../outside/o.png", false},
      {home / "link.png", false},
      {sibling / "s.png", false},
      {home / "missing.png", false},
      {home / "dir", false},
      {home, false},
      {"/etc/hostname", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scoped_file(c.path.string(), roots).has_value(), c.allowed) << c.path;
}

TEST(AssetScope, OpenedUpToTheSizeCapOnly) {
  test::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  const auto roots = asset_roots(home / "app", home);
  // 64 << 20 is 67,108,864 bytes, and a file of exactly that size still opens.
  ASSERT_EQ(max_asset_bytes, 64u << 20);

  struct Case {
    const char* name;
    std::uintmax_t size;  // sparse beyond the first bytes
    std::optional<AssetRefusal> refusal;
  };
  const Case cases[] = {
      {"small.png", 3, std::nullopt},
      {"empty.png", 0, std::nullopt},
      {"at-the-cap.png", max_asset_bytes, std::nullopt},
      {"one-over.png", max_asset_bytes + 1, AssetRefusal::too_large},
      {"huge.png", std::uintmax_t{3} << 30, AssetRefusal::too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = home / c.name;
    if (c.size > 0) std::ofstream(file) << "abc";
    else std::ofstream{file};
    // Extends the file without writing the rest, so the 3 GiB row needs hardly any disk space.
    fs::resize_file(file, c.size);
    auto opened = open_asset(file.string(), roots);
    if (c.refusal) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), *c.refusal);
      continue;
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), c.size);
    EXPECT_EQ(opened->path(), fs::canonical(file));
    // After release the descriptor belongs to the caller, which has to close it.
    const int fd = opened->release();
    char head[3] = {};
    EXPECT_EQ(::read(fd, head, sizeof head), c.size > 0 ? 3 : 0);
    ::close(fd);
  }

  // Whatever scoped_file refuses, and what is no regular file.
  ASSERT_EQ(::mkfifo((home / "pipe.png").c_str(), 0600), 0);
  // "up" points to the parent of home, so "up/home/../../x" ends above the temporary folder.
  // Shortened as text it would seem to be home/x.
  fs::create_symlink(tmp.path(), home / "up");
  // A plain blocking open of the pipe for reading would wait for a writer and hang the test.
  for (const fs::path& path : {home / "missing.png", home / "pipe.png", home / "up/home/../../x", home, fs::path()}) {
    auto opened = open_asset(path.string(), roots);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), AssetRefusal::outside) << path;
  }
}

TEST(AssetScope, MissingRootsAreLeftOut) {
  test::TempDir tmp;
  const auto roots = asset_roots(tmp.path() / "nope", tmp.path());
  ASSERT_EQ(roots.size(), 1u);
  // Roots are kept in resolved form, so the expected path is resolved as well.
  EXPECT_EQ(roots[0], fs::canonical(tmp.path()));
}

}  // namespace
}  // namespace kal::platform::shell
