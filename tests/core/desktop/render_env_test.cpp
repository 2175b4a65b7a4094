// The render-mode words, the webview's environment for each choice, the
// font-cache clean-up and the sandbox helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/fontconfig_cache/fontconfig_cache.hpp"
#include "core/render_mode/render_env.hpp"
#include "core/render_mode/render_mode.hpp"
#include "core/sandbox/sandbox.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace render = kal::core::render_mode;
using render::RenderMode;

// Checks how render-mode words are read, which variables apply_linux_render_env leaves for the
// webview, which font caches are removed, and how the sandbox helpers find the Flatpak id, sound
// devices and PulseAudio cookie. Much of this goes through process-wide environment variables, so
// the tests set them, call the code and compare what is left. set_env and webview_env share this
// list of names: a variable absent from it is neither cleared nor compared. Files are created
// under temporary directories that take the place of the system root or the home.
const char* const webview_vars[] = {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE",
                                    "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "LIBGL_ALWAYS_SOFTWARE",
                                    "GDK_BACKEND", "GDK_SCALE", "DISPLAY", "KALVESTRA_RENDER"};

using Env = std::map<std::string, std::string>;

// Sets exactly `vars` among the webview's variables.
void set_env(const Env& vars) {
  // Clearing every name first means a variable absent from `vars` ends up unset, so a saved map
  // restores unset variables too.
  for (const char* name : webview_vars) ::unsetenv(name);
  for (const auto& [name, value] : vars) ::setenv(name.c_str(), value.c_str(), 1);
}

Env webview_env() {
  Env out;
  for (const char* name : webview_vars) {
    // A variable that is set but empty stays in the map, while an unset one has no entry, so a
    // comparison tells the two apart.
    if (const char* v = std::getenv(name)) out[name] = v;
  }
  return out;
}

// Keeps the test program's own environment.
class EnvGuard : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = webview_env(); }
  // GoogleTest calls this even after a fatal assertion in the test body, so the saved variables
  // come back in that case too.
  void TearDown() override { set_env(saved_); }
  Env saved_;
};

TEST(RenderMode, SettingAndEnvironmentWords) {
  struct Case {
    std::optional<std::string> text;
    // Expected from parse_or_auto, which turns a missing or unaccepted word into Auto.
    RenderMode setting;
    // Expected from from_env, where nullopt means that the variable gives no choice, as distinct
    // from an explicit "auto".
    std::optional<RenderMode> env;
  };
  // Both readers ignore letter case, but only from_env trims white space and knows "cpu". So
  // "gpu\n" is Auto as a setting and ForceGpu from the environment.
  const Case cases[] = {
      {std::nullopt, RenderMode::Auto, std::nullopt},
      {"auto", RenderMode::Auto, RenderMode::Auto},
      {"GPU", RenderMode::ForceGpu, RenderMode::ForceGpu},
      {"force-gpu", RenderMode::ForceGpu, RenderMode::ForceGpu},
      {"Software", RenderMode::ForceSoftware, RenderMode::ForceSoftware},
      {"FORCE-SOFTWARE", RenderMode::ForceSoftware, RenderMode::ForceSoftware},
      {"cpu", RenderMode::Auto, RenderMode::ForceSoftware},
      {"CPU", RenderMode::Auto, RenderMode::ForceSoftware},
      {" force-gpu", RenderMode::Auto, RenderMode::ForceGpu},
      {"gpu\n", RenderMode::Auto, RenderMode::ForceGpu},
      {"", RenderMode::Auto, std::nullopt},
      {"   ", RenderMode::Auto, std::nullopt},
      {"turbo", RenderMode::Auto, std::nullopt},
  };
  const char* saved = std::getenv("KALVESTRA_RENDER");
  // The text is copied because the loop overwrites the variable; afterwards `saved` only tells
  // whether it was set.
  const std::string keep = saved ? saved : "";
  for (const Case& c : cases) {
    EXPECT_EQ(render::parse_or_auto(c.text), c.setting) << c.text.value_or("(none)");
    if (c.text)
      ::setenv("KALVESTRA_RENDER", c.text->c_str(), 1);
    else
      ::unsetenv("KALVESTRA_RENDER");
    EXPECT_EQ(render::from_env(), c.env) << c.text.value_or("(none)");
  }
  ::setenv("KALVESTRA_RENDER", "\xff", 1);
  // The byte 0xFF never occurs in valid UTF-8, and such a value gives no choice.
  EXPECT_EQ(render::from_env(), std::nullopt);
  if (saved) ::setenv("KALVESTRA_RENDER", keep.c_str(), 1); else ::unsetenv("KALVESTRA_RENDER");
  EXPECT_EQ(render::as_str(RenderMode::ForceSoftware), "force-software");
  EXPECT_EQ(render::debug_name(RenderMode::ForceGpu), "ForceGpu");
}

TEST(RenderMode, DmabufMode) {
  EXPECT_EQ(render::normalize_dmabuf_mode(std::nullopt), "auto");
  // Spaces are trimmed but case matters: "  off  " gives "off", whereas "OFF" falls back to
  // "auto".
  EXPECT_EQ(render::normalize_dmabuf_mode("  off  "), "off");
  EXPECT_EQ(render::normalize_dmabuf_mode(" on "), "on");
  EXPECT_EQ(render::normalize_dmabuf_mode("OFF"), "auto");
  EXPECT_EQ(render::normalize_dmabuf_mode("On"), "auto");
}

class WebviewEnv : public EnvGuard {};

TEST_F(WebviewEnv, VariablesForEachChoice) {
  // Native has a render node bound to i915, Nvidia has the same node plus the nvidia module
  // directory, and NoGpu has no render node.
  enum Machine { Native, Nvidia, NoGpu };
  struct Case {
    const char* name;
    bool software;
    const char* dmabuf_mode;
    bool sandbox;
    Machine machine;
    // The variables set just before the call; names in webview_vars that are not listed here are
    // unset.
    Env before;
    // The complete set expected afterwards, so an extra variable fails the case as surely as a
    // missing one.
    Env after;
    bool dmabuf_active;
  };
  // What software mode sets whatever was there before; a GDK_SCALE of 2 becomes 1. GDK_BACKEND is
  // left out because it becomes "x11" only when DISPLAY is set and no backend was chosen.
  const Env soft = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
                    {"LIBGL_ALWAYS_SOFTWARE", "1"},
                    {"GDK_SCALE", "1"}};
  // Takes the base map by value, so `soft` stays unchanged for the next row; on a shared key,
  // `more` wins.
  auto with = [](Env e, const Env& more) {
    for (const auto& [k, v] : more) e[k] = v;
    return e;
  };
  // Software mode turns DMA-BUF off in every row. In GPU mode an existing
  // WEBKIT_DISABLE_DMABUF_RENDERER decides first, so "0" keeps it active against "off". The "on"
  // or "off" setting comes next, and only "auto" looks at the sandbox and the machine. The sandbox
  // also turns on Skia's CPU rendering, even with "on", unless that variable already has a value.
  const Case cases[] = {
      {"software on X11", true, "auto", false, Native, {{"DISPLAY", ":0"}},
       with(soft, {{"DISPLAY", ":0"}, {"GDK_BACKEND", "x11"}}), false},
      {"software keeps a chosen backend", true, "on", true, Native,
       {{"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland"}, {"GDK_SCALE", "2"}},
       with(soft, {{"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland"}}), false},
      {"software on Wayland only", true, "auto", false, Native, {}, soft, false},
      {"software with an empty backend", true, "auto", false, Native, {{"DISPLAY", ":1"}, {"GDK_BACKEND", ""}},
       with(soft, {{"DISPLAY", ":1"}, {"GDK_BACKEND", ""}}), false},
      {"software replaces DMA-BUF 0", true, "on", false, Native, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, soft,
       false},
      {"gpu, variable 0 beats off", false, "off", false, Native, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, true},
      {"gpu, variable 1 beats on", false, "on", false, Native, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, false},
      {"gpu, the harness's variables stay", false, "auto", false, NoGpu,
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"GDK_BACKEND", "x11"}},
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"GDK_BACKEND", "x11"}}, false},
      {"gpu, off", false, "off", false, Native, {}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, false},
      {"gpu, on over a weak GPU", false, "on", false, NoGpu, {}, {}, true},
      {"gpu, auto, native", false, "auto", false, Native, {}, {}, true},
      {"gpu, auto, NVIDIA", false, "auto", false, Nvidia, {}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, false},
      {"gpu, auto, no GPU", false, "auto", false, NoGpu, {}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, false},
      {"gpu, auto, sandbox", false, "auto", true, Native, {},
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, false},
      {"gpu, on, sandbox", false, "on", true, Native, {}, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, true},
      {"gpu, sandbox keeps Skia", false, "on", true, Native, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, true},
  };
  for (const Case& c : cases) {
    kal::test::TempDir root;
    kal::core::system_detect::Host host;
    host.root = root.path();
    if (c.machine != NoGpu) {
      const fs::path device = root.path() / "sys/class/drm/renderD128/device";
      fs::create_directories(device);
      // The link's target does not exist in the temporary tree; only the driver name at its end
      // matters, so a probe has to read the link rather than follow it.
      fs::create_symlink("../../../bus/pci/drivers/i915", device / "driver");
    }
    if (c.machine == Nvidia) fs::create_directories(root.path() / "sys/module/nvidia");
    set_env(c.before);
    render::LOGICIEL_ACTIF = false;
    // Set to the opposite of the expected value, so a call that never writes the flag fails.
    render::DMABUF_ACTIF = !c.dmabuf_active;
    render::apply_linux_render_env(c.software, "test", c.dmabuf_mode, c.sandbox, host);
    EXPECT_EQ(webview_env(), c.after) << c.name;
    EXPECT_EQ(render::DMABUF_ACTIF.load(), c.dmabuf_active) << c.name;
    EXPECT_EQ(render::LOGICIEL_ACTIF.load(), c.software) << c.name;
  }
}

// Writes `size` bytes, zero except for the magic in bytes 0 to 3 and the version in bytes 4 to 7,
// both low byte first. The bounds checks allow shorter files: a size of 4 holds the magic and no
// version.
void write_cache(const fs::path& file, std::uint32_t magic, std::uint32_t version, std::size_t size = 64) {
  fs::create_directories(file.parent_path());
  std::string bytes(size, '\0');
  for (int i = 0; i < 4 && static_cast<std::size_t>(i) < size; ++i) bytes[i] = static_cast<char>(magic >> (8 * i));
  for (int i = 0; i < 4 && static_cast<std::size_t>(4 + i) < size; ++i)
    bytes[4 + i] = static_cast<char>(version >> (8 * i));
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(FontconfigCache, RemovesOnlyCachesOfAnotherVersion) {
  constexpr std::uint32_t magic = 0xFC02FC04;
  struct Case {
    std::string name;
    std::uint32_t magic, version;
    std::size_t size;
    bool stays;
  };
  // A file goes only when its name ends in ".cache-" and a number, its magic matches, and the
  // version in its header differs from that number. The last ".cache-" counts:
  // "abh.cache-7-le64.cache-9" with version 7 is removed, although 7 appears earlier in the name.
  // 4294967296 is one more than 32 bits can hold, so that file stays, as does the 4-byte file
  // without a version.
  const Case cases[] = {
      {"abc-le64.cache-9", magic, 9, 64, true},
      {"abd-le64.cache-9", magic, 8, 64, false},
      {"abe-le64.cache-", magic, 8, 64, true},
      {"abf-le64.cache-9a", magic, 8, 64, true},
      {"abg-le64.cache-4294967296", magic, 8, 64, true},
      {"abh.cache-7-le64.cache-9", magic, 7, 64, false},
      {"abi.cache-7-le64.cache-9", magic, 9, 64, true},
      {"abj-le64.cache-9", magic, 8, 4, true},
      {"abk-le64.cache-9", 0x12345678, 8, 64, true},
      {"CACHEDIR.TAG", magic, 8, 64, true},
  };
  kal::test::TempDir home;
  const fs::path user = home.path() / "cache/fontconfig";
  const fs::path legacy = home.path() / ".fontconfig";
  for (const Case& c : cases) {
    write_cache(user / c.name, c.magic, c.version, c.size);
    write_cache(legacy / c.name, c.magic, c.version, c.size);
  }
  // Two names, the "abd" and "abh" ones, go from each of two directories, which makes 4. The
  // missing directory adds nothing and raises no error.
  EXPECT_EQ(kal::core::fontconfig_cache::remove_mismatched_caches({user, legacy, home.path() / "missing"}), 4u);
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(user / c.name), c.stays) << c.name;
    EXPECT_EQ(fs::exists(legacy / c.name), c.stays) << c.name;
  }
}

TEST(FontconfigCache, Directories) {
  // HOME and XDG_CACHE_HOME are copied before being replaced, since setenv may invalidate what
  // getenv returned.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const std::string keep_xdg = xdg ? xdg : "";
  ::setenv("HOME", "/h", 1);
  ::setenv("XDG_CACHE_HOME", "/c", 1);
  EXPECT_EQ(kal::core::fontconfig_cache::cache_dirs(),
            (std::vector<fs::path>{"/c/fontconfig", "/h/.fontconfig"}));
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  // A relative XDG_CACHE_HOME is ignored and the cache path is built from HOME instead.
  EXPECT_EQ(kal::core::fontconfig_cache::cache_dirs(),
            (std::vector<fs::path>{"/h/.cache/fontconfig", "/h/.fontconfig"}));
  ::setenv("HOME", home.c_str(), 1);
  if (xdg) ::setenv("XDG_CACHE_HOME", keep_xdg.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
}

TEST(Sandbox, FlatpakIdAndSoundDevices) {
  ::setenv("FLATPAK_ID", "", 1);
  EXPECT_EQ(kal::core::sandbox::flatpak_id(), std::nullopt);
  ::setenv("FLATPAK_ID", "com.zembraloque.kalvestra", 1);
  EXPECT_EQ(kal::core::sandbox::flatpak_id(), "com.zembraloque.kalvestra");
  ::unsetenv("FLATPAK_ID");
  EXPECT_EQ(kal::core::sandbox::flatpak_id(), std::nullopt);

  kal::test::TempDir root;
  EXPECT_FALSE(kal::core::sandbox::exclusive_possible(root.path()));
  // The directory alone is enough: no device file is created in it.
  fs::create_directories(root.path() / "dev/snd");
  EXPECT_TRUE(kal::core::sandbox::exclusive_possible(root.path()));
}

class PulseCookie : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts with an empty home. SetUp
  // points HOME and XDG_CACHE_HOME here, which keeps the user's own cookie out of the test.
  kal::test::TempDir home;
  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::unsetenv("PULSE_COOKIE");
  }
  void TearDown() override { ::unsetenv("PULSE_COOKIE"); }
  fs::path fallback() const { return home.path() / "cache/pulse-cookie"; }
};

TEST_F(PulseCookie, AnExistingCookieIsLeftAlone) {
  fs::create_directories(home.path() / ".config/pulse");
  // One byte is enough here: the cookie is kept for being there, not for its length.
  std::ofstream(home.path() / ".config/pulse/cookie") << "x";
  kal::core::sandbox::ensure_pulse_cookie();
  EXPECT_EQ(std::getenv("PULSE_COOKIE"), nullptr);
  EXPECT_FALSE(fs::exists(fallback()));
}

TEST_F(PulseCookie, AFallbackIsMadeOnceAndReused) {
  kal::core::sandbox::ensure_pulse_cookie();
  ASSERT_NE(std::getenv("PULSE_COOKIE"), nullptr);
  EXPECT_EQ(fs::path(std::getenv("PULSE_COOKIE")), fallback());
  ASSERT_EQ(fs::file_size(fallback()), 256u);
  struct stat st{};
  ASSERT_EQ(::stat(fallback().c_str(), &st), 0);
  // The mask drops the file-type bits; what remains must be read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string first = kal::test::read_file(fallback());

  ::unsetenv("PULSE_COOKIE");
  // With the variable cleared, this call finds only the file left by the first one, as a later
  // start of the program would.
  kal::core::sandbox::ensure_pulse_cookie();
  EXPECT_EQ(fs::path(std::getenv("PULSE_COOKIE")), fallback());
  EXPECT_EQ(kal::test::read_file(fallback()), first);  // not rewritten
}

TEST_F(PulseCookie, AVariableNamingAMissingFileIsReplaced) {
  ::setenv("PULSE_COOKIE", (home.path() / "nowhere").c_str(), 1);
  kal::core::sandbox::ensure_pulse_cookie();
  // A value already in the variable counts only if the file it names exists.
  EXPECT_EQ(fs::path(std::getenv("PULSE_COOKIE")), fallback());
}

TEST_F(PulseCookie, AnUnwritableCacheLeavesTheVariableUnset) {
  // A file where the cache directory should be: creating it fails, as an
  // unwritable directory would (the tests run as root).
  std::ofstream(home.path() / "cache") << "not a directory";
  kal::core::sandbox::ensure_pulse_cookie();
  // The variable must not name a cookie that could not be created.
  EXPECT_EQ(std::getenv("PULSE_COOKIE"), nullptr);
}

}  // namespace
