/*
 * Checks which plug-in commands the page may call and with what arguments. find_grant looks a key
 * up in the table, and check_call sets the key against the origin of the call, giving either the
 * plug-in, command and scopes or an error text. url_allowed and path_allowed then judge an
 * argument by those scopes. The expected counts are written out here, so a change to the table has
 * to be made here as well.
 */
#include "platform/shell/grants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "support/process.hpp"

namespace kal::platform::shell {
namespace {
namespace fs = std::filesystem;

// An origin that the table accepts: a local page in the window and webview "main". Tests copy it
// and change single fields to see what is refused.
CallOrigin ours() {
  return CallOrigin{true, "kalvestra://localhost/", "main", "main"};
}

TEST(Grants, TableHoldsTheGrantedCommandsOnce) {
  const auto table = grant_table();
  // The counts per plug-in below add up to this same 140.
  EXPECT_EQ(table.size(), 140u);
  // is_sorted lets equal neighbours pass, so the next check rules them out. Looking at neighbours
  // is enough because equal keys stand side by side in a sorted table.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const Grant& a, const Grant& b) { return a.key < b.key; }));
  EXPECT_EQ(std::adjacent_find(table.begin(), table.end(),
                               [](const Grant& a, const Grant& b) { return a.key == b.key; }),
            table.end());
  std::map<std::string, int> per_plugin;
  for (const Grant& g : table) {
    ASSERT_TRUE(is_plugin_key(g.key)) << g.key;
    ASSERT_FALSE(g.entries.empty()) << g.key;
    for (const GrantEntry& e : g.entries) {
      EXPECT_EQ(e.context, ExecutionContext::Local) << g.key;
      ASSERT_EQ(e.windows.size(), 1u) << g.key;
      EXPECT_EQ(e.windows[0], "main") << g.key;
      EXPECT_TRUE(e.webviews.empty()) << g.key;
      // open_path is the one command whose entry carries a scope of its own.
      EXPECT_EQ(e.scope.has_value(), g.key == "plugin:opener|open_path") << g.key;
    }
    // From "plugin:menu|popup" the prefix goes first and then all from the bar on, which leaves
    // "menu".
    const auto rest = g.key.substr(plugin_prefix.size());
    ++per_plugin[std::string(rest.substr(0, rest.find('|')))];
  }
  const std::map<std::string, int> expected{
      {"app", 8},      {"autostart", 3}, {"dialog", 3}, {"event", 4},    {"image", 5},
      {"menu", 22},    {"notification", 17},            {"opener", 3},   {"path", 8},
      {"process", 2},  {"resources", 1}, {"tray", 13},  {"updater", 4},  {"webview", 4},
      {"window", 43}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(Grants, EqualEntriesRepeat) {
  struct Case {
    std::string_view key;
    std::size_t entries;
  };
  // A key stands once in the table but may hold several entries. Repeats are kept and not merged,
  // up to four for the dialog message.
  static const Case cases[] = {
      {"plugin:app|version", 2},           {"plugin:event|listen", 2},
      {"plugin:menu|popup", 1},            {"plugin:window|start_dragging", 1},
      {"plugin:window|inner_size", 2},     {"plugin:window|is_maximized", 2},
      {"plugin:window|title", 1},          {"plugin:dialog|message", 4},
      {"plugin:dialog|open", 2},           {"plugin:dialog|save", 2},
      {"plugin:notification|notify", 2},   {"plugin:notification|batch", 1},
      {"plugin:opener|open_path", 1},      {"plugin:resources|close", 2},
  };
  for (const auto& c : cases) {
    const Grant* g = find_grant(c.key);
    ASSERT_NE(g, nullptr) << c.key;
    EXPECT_EQ(g->entries.size(), c.entries) << c.key;
  }
}

TEST(Grants, CallsFromOurMainWindow) {
  struct Case {
    std::string_view key;
    bool allowed;
  };
  // Among the refused keys are commands without a grant and keys with the command, the plug-in
  // name or the bar missing. "window-state" is a plug-in of its own and gains nothing from the
  // grants of "window".
  static const Case cases[] = {
      {"plugin:window|start_dragging", true},
      {"plugin:window|minimize", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:dialog|message", true},
      {"plugin:opener|open_url", true},
      {"plugin:process|restart", true},
      {"plugin:updater|check", true},
      {"plugin:tray|is_icon_shown", true},
      {"plugin:window|set_focus", false},
      {"plugin:window|unminimize", false},
      {"plugin:window|set_title", false},
      {"plugin:window|set_decorations", false},
      {"plugin:window|start_resize_dragging", false},
      {"plugin:window|set_size_constraints", false},
      {"plugin:window|destroy", false},
      {"plugin:window-state|save_window_state", false},
      {"plugin:window-state|restore_state", false},
      {"plugin:webview|set_webview_size", false},
      {"plugin:shell|execute", false},
      {"plugin:window|", false},
      {"plugin:|minimize", false},
      {"plugin:window", false},
      {"get_all_settings", false},  // not a plug-in key: never granted here
  };
  for (const auto& c : cases) {
    const auto r = check_call(c.key, ours());
    EXPECT_EQ(r.has_value(), c.allowed) << c.key;
    if (!c.allowed) {
      ASSERT_FALSE(r) << c.key;
      // The key is quoted as it came, and a malformed one gets the same text as a command without
      // a grant.
      EXPECT_EQ(r.error(), "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST(Grants, OtherWindowsAndRemotePagesAreRefused) {
  CallOrigin other = ours();
  other.window = "settings";
  other.webview = "settings";
  // The window and webview stay "main", so the refusal here rests on the page alone.
  CallOrigin remote = ours();
  remote.local = false;
  remote.url = "https://example.org/";
  // "mainx" begins with "main", which shows that names have to match in full.
  CallOrigin main_like = ours();
  main_like.window = "mainx";
  main_like.webview = "mainx";
  // The command is one that ours() may call, so the origin is the sole reason for refusal.
  for (const CallOrigin& origin : {other, remote, main_like}) {
    const auto r = check_call("plugin:window|start_dragging", origin);
    ASSERT_FALSE(r) << origin.window << " " << origin.url;
    EXPECT_EQ(r.error(), "Command plugin:window|start_dragging not allowed by ACL");
  }
}

TEST(Grants, ScopesOfTheMatchingCall) {
  const auto open_path = check_call("plugin:opener|open_path", ours());
  ASSERT_TRUE(open_path);
  EXPECT_EQ(open_path->plugin, "opener");
  EXPECT_EQ(open_path->command, "open_path");
  ASSERT_EQ(open_path->scopes.size(), 1u);
  // The scopes are compared by address: the result points at the shared scope objects.
  EXPECT_EQ(open_path->scopes[0], command_scope(1));
  EXPECT_EQ(open_path->global, global_scope("opener"));

  const auto open_url = check_call("plugin:opener|open_url", ours());
  ASSERT_TRUE(open_url);
  // open_url has no scope of its own and is limited only by the one for the whole plug-in.
  EXPECT_TRUE(open_url->scopes.empty());
  EXPECT_NE(open_url->global, nullptr);

  const auto minimize = check_call("plugin:window|minimize", ours());
  ASSERT_TRUE(minimize);
  // The window plug-in has no scope at all, so callers must expect a null pointer here.
  EXPECT_EQ(minimize->global, nullptr);
}

TEST(Grants, UrlScope) {
  const Scope* scopes[] = {global_scope("opener")};
  struct Case {
    std::string_view url;
    bool allowed;
  };
  // Web, mail and telephone addresses pass, with the scheme in either case. "https:example.org"
  // lacks the two slashes and is refused.
  static const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"HTTPS://example.org/", true},
      {"mailto:someone@example.org", true},
      {"tel:+33123456789", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"javascript:alert(1)", false},
      {"https:example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_allowed(scopes, c.url), c.allowed) << c.url;
}

TEST(Grants, PathScope) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path data = home / ".local/share/com.zembraloque.kalvestra";
  fs::create_directories(data);
  fs::create_directories(dir.path() / "etc");
  // "homework" shares its first letters with "home" but is a different folder, so a match must end
  // at a path separator.
  fs::create_directories(dir.path() / "homework");
  // The same pair that check_call returns for open_path: its own scope and that of the plug-in.
  const Scope* scopes[] = {command_scope(1), global_scope("opener")};
  struct Case {
    fs::path path;
    bool allowed;
  };
  // "Music" and "covers" are never created, so a path need not exist to be allowed. The home
  // folder itself is allowed, its parent is not.
  const Case cases[] = {
      {home, true},
      {home / "Music", true},
      {home / "Music/a.flac", true},
      {data, true},
      {data / "covers", true},
      {dir.path() / "etc", false},
      {dir.path() / "homework", false},
      {dir.path(), false},
      {"/etc/passwd", false},
  };
  // The data and home folders are passed in, so the answers do not depend on the account that runs
  // the test.
  for (const auto& c : cases) EXPECT_EQ(path_allowed(scopes, c.path, data, home), c.allowed) << c.path;
}

}  // namespace
}  // namespace kal::platform::shell
