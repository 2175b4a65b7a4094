// The start-up render choice over a real settings table, a fake machine and
// the real marker file: environment, settings, marker and machine.
#include "app/render_pipeline.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/gpu_sentinel/gpu_sentinel.hpp"
#include "core/render_mode/render_mode.hpp"
#include "repository/settings/settings_repository.hpp"
#include "state/app_state.hpp"
#include "state/database_url.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using kal::repository::settings::SettingsRepository;
namespace sentinel = kal::core::gpu_sentinel;

// Rows are filled by position, so a new field must be added at the same place in each of them. An
// empty optional means an unset variable or a missing settings row.
struct Case {
  const char* name;
  // Trimmed before use. "auto" skips the stored mode and decides automatically, while an unknown
  // word such as "turbo" falls back to the stored mode.
  std::optional<std::string> env;             // KALVESTRA_RENDER
  // Compared as stored, without trimming: " force-gpu" matches no mode and is handled as
  // automatic, and the row keeps its text.
  std::optional<std::string> render_mode;     // stored
  // Just the exact text "1" counts as a remembered failure; " 1", "true" and "0" do not.
  std::optional<std::string> gpu_boot_failed; // stored
  bool armed;                                 // marker present before
  std::string virt;                           // tool output ("none" exits 0)
  bool steamos;
  bool flatpak;
  // Trimmed but sensitive to case: " off " gives "off", whereas "OFF" gives "auto".
  std::optional<std::string> dmabuf_mode;     // stored
  // Expected:
  bool software;
  std::string reason;
  // True for the automatic choice inside Flatpak. A forced mode, or any choice made through the
  // variable, even "auto", leaves it false.
  bool sandbox;
  std::string dmabuf;
  // Differs from the stored value in one situation: a leftover marker that overrides a forced GPU
  // resets the mode to "auto", so the next start does not force it again.
  std::optional<std::string> render_mode_after;
  std::optional<std::string> gpu_boot_failed_after;
  // The virtualisation tool runs only when nothing earlier has settled the choice; forced modes,
  // the marker and a remembered failure skip it.
  bool virt_probed;
};

// Taken together the rows fix an order of precedence: variable, stored software mode, leftover
// marker, stored GPU mode, remembered failure, virtualisation, SteamOS, native machine. For
// example, a marker beats "force-gpu" in the settings but loses to "gpu" in the variable, and then
// no failure is stored. A remembered "1" loses to a stored "force-gpu".
const Case cases[] = {
    {"new user, native", {}, {}, {}, false, "none", false, false, {},
     false, "auto : native machine", false, "auto", {}, {}, true},
    {"setting not trimmed", {}, " force-gpu", {}, false, "kvm", false, false, {},
     true, "auto : virt detected (kvm)", false, "auto", " force-gpu", {}, true},
    {"env trimmed", "  force-gpu ", {}, {}, false, "kvm", false, false, {},
     false, "env override (force GPU)", false, "auto", {}, {}, false},
    {"env CPU", "CPU", {}, {}, false, "none", false, false, {},
     true, "env override (force software)", false, "auto", {}, {}, false},
    {"setting cpu is auto", {}, "cpu", {}, false, "none", false, false, {},
     false, "auto : native machine", false, "auto", "cpu", {}, true},
    {"env auto beats the setting, no sandbox", "auto", "force-software", {}, false, "none", false, true, {},
     false, "auto : native machine", false, "auto", "force-software", {}, true},
    {"unknown env word", "turbo", "force-software", {}, false, "none", false, false, {},
     true, "user override (force software)", false, "auto", "force-software", {}, false},
    {"marker with forced GPU", {}, "force-gpu", {}, true, "none", false, false, {},
     true, "previous GPU boot never displayed the UI", false, "auto", "auto", "1", false},
    {"marker, automatic", {}, {}, "0", true, "none", false, false, {},
     true, "previous GPU boot never displayed the UI", false, "auto", {}, "1", false},
    {"remembered failure next start", {}, "auto", "1", false, "none", false, false, {},
     true, "auto : remembered GPU boot failure (pick a render mode in Settings to retry)", false, "auto", "auto",
     "1", false},
    {"marker, env GPU", "gpu", {}, {}, true, "none", false, false, {},
     false, "env override (force GPU)", false, "auto", {}, {}, false},
    {"marker, software setting", {}, "software", {}, true, "none", false, false, {},
     true, "user override (force software)", false, "auto", "software", {}, false},
    {"failure with forced GPU", {}, "force-gpu", "1", false, "kvm", false, false, {},
     false, "user override (force GPU)", false, "auto", "force-gpu", "1", false},
    {"failure not exact", {}, {}, " 1", false, "none", false, false, {},
     false, "auto : native machine", false, "auto", {}, " 1", true},
    {"failure true", {}, {}, "true", false, "none", false, false, {},
     false, "auto : native machine", false, "auto", {}, "true", true},
    {"SteamOS", {}, {}, {}, false, "none", true, false, {},
     true, "auto : SteamOS detected", false, "auto", {}, {}, true},
    {"virt before SteamOS", {}, {}, {}, false, "docker", true, false, {},
     true, "auto : virt detected (docker)", false, "auto", {}, {}, true},
    {"sandbox, automatic", {}, {}, {}, false, "none", false, true, {},
     false, "auto : native machine", true, "auto", {}, {}, true},
    {"sandbox, forced GPU", {}, "force-gpu", {}, false, "none", false, true, {},
     false, "user override (force GPU)", false, "auto", "force-gpu", {}, false},
    {"dmabuf off trimmed", {}, {}, {}, false, "none", false, false, " off ",
     false, "auto : native machine", false, "off", {}, {}, true},
    {"dmabuf OFF is auto", {}, {}, {}, false, "none", false, false, "OFF",
     false, "auto : native machine", false, "auto", {}, {}, true},
};

class RenderPipeline : public ::testing::Test {
 protected:
  // Also called by hand after each round, because the pipeline sets variables in this very process
  // and they would reach the next case.
  void SetUp() override {
    for (const char* v : {"KALVESTRA_RENDER", "FLATPAK_ID", "WEBKIT_DISABLE_DMABUF_RENDERER",
                          "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
                          "LIBGL_ALWAYS_SOFTWARE", "GDK_BACKEND", "GDK_SCALE"})
      ::unsetenv(v);
  }
};

// An absent row comes back as an empty optional, so it stays distinct from a row holding an empty
// text.
std::optional<std::string> setting(const kal::state::AppState& state, const char* key) {
  return SettingsRepository::get(state.pool, key).value();
}

TEST_F(RenderPipeline, Decisions) {
  for (const Case& c : cases) {
    kal::test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    // Must follow the variables above: the database URL is worked out from them, and so is the
    // marker path checked further down.
    auto opened = kal::state::AppState::open(kal::state::get_database_url("com.zembraloque.kalvestra", "kalvestra.db"));
    ASSERT_TRUE(opened) << opened.error().text();
    kal::state::AppState& state = *opened;
    if (c.render_mode) {
      ASSERT_TRUE(SettingsRepository::set(state.pool, "render_mode", *c.render_mode));
    }
    if (c.gpu_boot_failed) {
      ASSERT_TRUE(SettingsRepository::set(state.pool, "gpu_boot_failed", *c.gpu_boot_failed));
    }
    if (c.dmabuf_mode) {
      ASSERT_TRUE(SettingsRepository::set(state.pool, "dmabuf_mode", *c.dmabuf_mode));
    }
    if (c.armed) sentinel::arm();
    // For the unarmed cases this also makes sure that no marker from an earlier round is visible.
    ASSERT_EQ(sentinel::is_armed(), c.armed);
    if (c.env) ::setenv("KALVESTRA_RENDER", c.env->c_str(), 1); else ::unsetenv("KALVESTRA_RENDER");
    if (c.flatpak) ::setenv("FLATPAK_ID", "com.zembraloque.kalvestra", 1); else ::unsetenv("FLATPAK_ID");

    kal::core::system_detect::Host host;
    // Stands in for the root of the file system, so the os-release of the real machine has no say.
    // Without the file the machine is not SteamOS.
    host.root = home.path() / "machine";
    fs::create_directories(host.root / "etc");
    if (c.steamos) std::ofstream(host.root / "etc/os-release") << "ID=steamos\n";
    int probes = 0;
    // Gives the same answer to any command and counts the calls. It holds references to locals of
    // this round, so `host` must not outlive them.
    host.run = [&](const std::vector<std::string>&) {
      ++probes;
      kal::platform::process::ToolResult r;
      r.started = r.exited = true;
      // "none" comes with exit code 1 and a detected name with 0. The newline added to the output
      // must not reach the reason: "kvm\n" has to end up as "(kvm)".
      r.exit_code = c.virt == "none" ? 1 : 0;
      r.out = c.virt + "\n";
      return r;
    };
    // Cleared first, so that a true value afterwards can only have been set by the call.
    sentinel::BOOTED_GPU = false;

    const auto choice = kal::app::configure_render_pipeline(state.pool, host);
    EXPECT_EQ(choice.software, c.software) << c.name;
    EXPECT_EQ(choice.reason, c.reason) << c.name;
    EXPECT_EQ(choice.sandbox, c.sandbox) << c.name;
    EXPECT_EQ(choice.dmabuf_mode, c.dmabuf) << c.name;
    EXPECT_EQ(setting(state, "render_mode"), c.render_mode_after) << c.name;
    EXPECT_EQ(setting(state, "gpu_boot_failed"), c.gpu_boot_failed_after) << c.name;
    EXPECT_EQ(probes > 0, c.virt_probed) << c.name;
    // The marker stays armed exactly for a GPU start.
    EXPECT_EQ(sentinel::is_armed(), !c.software) << c.name;
    EXPECT_EQ(sentinel::BOOTED_GPU.load(), !c.software) << c.name;
    EXPECT_EQ(sentinel::sentinel_path(), home.path() / "data/com.zembraloque.kalvestra/gpu_boot_attempt");
    // Checked in one direction: a software start must have raised the flag. For a GPU start the
    // expression is true whatever the flag holds.
    EXPECT_EQ(kal::core::render_mode::LOGICIEL_ACTIF.load() || !c.software, true) << c.name;
    if (c.software) {
      EXPECT_STREQ(std::getenv("LIBGL_ALWAYS_SOFTWARE"), "1") << c.name;
    }
    // Shared by the process; left raised, it would let the check above pass in later rounds
    // without the pipeline setting it.
    kal::core::render_mode::LOGICIEL_ACTIF = false;
    // Closed while the temporary folder with the database still exists.
    state.pool->close();
    SetUp();
  }
}

TEST_F(RenderPipeline, AMarkerThatCannotBeWrittenLeavesAGpuStart) {
  kal::test::TempDir home;
  // A file where the data directory should be.
  std::ofstream(home.path() / "data") << "x";
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  // The marker's folder cannot be created below a plain file. Arming has to put up with that and
  // return, since a start must not fail for want of a marker.
  sentinel::arm();
  EXPECT_FALSE(sentinel::is_armed());
  sentinel::disarm();  // nothing to remove: ignored
}

}  // namespace
