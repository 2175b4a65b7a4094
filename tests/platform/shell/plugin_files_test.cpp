// The plug-ins' rules that need no window: the autostart entry, the chooser
// patterns and the notification markup.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/shell/autostart.hpp"
#include "platform/shell/plugin_text.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace kal::platform::shell {
namespace {
namespace fs = std::filesystem;
using kal::test::ScopedEnv;

// A relative XDG_CONFIG_HOME counts as unset: both cases fall back to .config under HOME. HOME is
// pinned first so that the fallback gives a known path on any machine.
TEST(Autostart, FolderFollowsTheConfigHome) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(autostart_file("com.zembraloque.kalvestra"), "/cfg/autostart/com.zembraloque.kalvestra.desktop");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(autostart_dir(), "/home/u/.config/autostart");
  }
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(autostart_dir(), "/home/u/.config/autostart");
}

TEST(Autostart, ExecArgumentEscapes) {
  struct Case {
    std::string_view arg, line;
  };
  // Two layers of escaping add up here. An argument with a space, a quote, a dollar or a backslash
  // is put in double quotes, and the last three get a backslash in front; then each backslash is
  // doubled again for the desktop file's string value. So one backslash in a\b becomes two, then
  // four, and $ ends up behind two. A percent sign starts a field code in Exec, so it is doubled,
  // without needing quotes.
  static const Case cases[] = {
      {"/usr/bin/kalvestra", "/usr/bin/kalvestra"},
      {"/opt/My Apps/kalvestra", R"("/opt/My Apps/kalvestra")"},
      {"/opt/a$b", R"("/opt/a\\$b")"},
      {"/opt/100%/k", "/opt/100%%/k"},
      {R"(/opt/a"b)", R"("/opt/a\\"b")"},
      {R"(/opt/a\b)", R"("/opt/a\\\\b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.arg), c.line) << c.arg;
}

TEST(Autostart, EnableDisableRoundTrip) {
  test::TempDir dir;
  const fs::path file = dir.path() / "config/autostart/com.zembraloque.kalvestra.desktop";
  ASSERT_EQ(autostart_enabled(file), false);
  const std::string entry = autostart_entry("Kalvestra", "/opt/Kal vestra/kalvestra");
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kalvestra\nComment=Kalvestra startup script\n"
            "Exec=\"/opt/Kal vestra/kalvestra\"\nStartupNotify=false\nTerminal=false\n");
  // Neither config nor autostart exists yet under the temporary folder, so enabling has to create
  // the missing parents too.
  ASSERT_TRUE(enable_autostart(file, entry));
  EXPECT_EQ(autostart_enabled(file), true);
  EXPECT_EQ(test::read_file(file), entry);
  // Enabling again replaces the entry; no temporary file is left behind.
  ASSERT_TRUE(enable_autostart(file, entry));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
  ASSERT_TRUE(disable_autostart(file));
  EXPECT_EQ(autostart_enabled(file), false);
  EXPECT_TRUE(disable_autostart(file));  // nothing to remove
}

TEST(Autostart, HiddenEntryIsOff) {
  test::TempDir dir;
  const fs::path file = dir.path() / "k.desktop";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read below.
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=k\nHidden=true\n";
  EXPECT_EQ(autostart_enabled(file), false);
}

TEST(Autostart, UnwritableFolderFails) {
  test::TempDir dir;
  // A regular file in the folder's place makes the write fail whatever the user's rights, even for
  // root.
  const fs::path blocker = dir.path() / "autostart";
  std::ofstream(blocker) << "a file where the folder should be";
  const auto r = enable_autostart(blocker / "k.desktop", "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(blocker.string()), std::string::npos) << r.error();
}

TEST(PluginText, ExtensionPatternsIgnoreCase) {
  struct Case {
    std::string_view extension, pattern;
  };
  static const Case cases[] = {
      {"mp3", "*.[mM][pP]3"}, {".FLAC", "*.[fF][lL][aA][cC]"}, {"*", "*"}, {"", "*"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"}, {"a[1]", "*.[aA]\\[1\\]"},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_pattern(c.extension), c.pattern) << c.extension;
  struct Match {
    std::string_view name;
    bool matches;
  };
  // A bare "mp3" does not match because the pattern requires the dot.
  static const Match names[] = {{"a.mp3", true}, {"A.MP3", true}, {"b.Mp3", true}, {"a.mp4", false},
                                {"mp3", false}};
  const std::string pattern = extension_pattern("mp3");
  for (const auto& m : names) {
    EXPECT_EQ(fnmatch(pattern.c_str(), std::string(m.name).c_str(), 0) == 0, m.matches) << m.name;
  }
}

TEST(PluginText, MarkupEscapes) {
  // The ampersands that the escapes themselves bring in must stay single: "<" gives "&lt;", not
  // "&amp;lt;".
  EXPECT_EQ(escape_markup("Tom & Jerry <live> > 3"), "Tom &amp; Jerry &lt;live&gt; &gt; 3");
  EXPECT_EQ(escape_markup("plain é"), "plain é");
  // The length is explicit because a view built from the bare literal would end at the NUL.
  EXPECT_TRUE(has_control_character(std::string_view("a\0b", 3)));
  EXPECT_TRUE(has_control_character("a\nb"));
  // The bytes of é are above 0x7F and negative where char is signed, yet must not count as control
  // characters.
  EXPECT_FALSE(has_control_character("https://example.org/é"));
}

}  // namespace
}  // namespace kal::platform::shell
