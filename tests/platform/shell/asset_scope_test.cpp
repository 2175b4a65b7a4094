#include "platform/shell/asset_scope.hpp"

#include <gtest/gtest.h>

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
  const fs::path home = tmp.path() / "home", app = home / ".local/share/app",
                 outside = tmp.path() / "outside", sibling = tmp.path() / "home2";
  for (const auto& d : {app, outside, sibling, home / "dir"}) fs::create_directories(d);
  for (const auto& f : {home / "a.png", app / "c.png", outside / "o.png", sibling / "s.png"})
    std::ofstream(f) << "x";
  fs::create_symlink(outside / "o.png", home / "link.png");
  fs::create_symlink(home / "a.png", home / "inside-link.png");
  const auto roots = asset_roots(app, home);

  struct Case {
    fs::path path;
    bool allowed;
  };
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

TEST(AssetScope, MissingRootsAreLeftOut) {
  test::TempDir tmp;
  const auto roots = asset_roots(tmp.path() / "nope", tmp.path());
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0], fs::canonical(tmp.path()));
}

}  // namespace
}  // namespace kal::platform::shell
