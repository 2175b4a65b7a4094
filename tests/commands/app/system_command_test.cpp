// The render-mode, platform and launch-word commands, through the program's
// dispatcher over a real settings table, and their bodies over a fake machine.
#include "commands/app/system_command.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/app/platform_command.hpp"
#include "commands/dispatch_call.hpp"
#include "core/gpu_sentinel/gpu_sentinel.hpp"
#include "core/launch_args/launch_args.hpp"
#include "core/render_mode/render_mode.hpp"
#include "platform/db/query.hpp"
#include "repository/settings/settings_repository.hpp"
#include "state/database_url.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
namespace handler = kal::commands::handler;
using namespace kal::commands::app;
using kal::repository::settings::SettingsRepository;
using Json = nlohmann::ordered_json;
using kal::core::system_detect::Host;

// `context` keeps a pointer to `state`, so it is declared after it. Bodies called directly take
// the fake `host`, while calls through the dispatcher have no way to receive it and answer for the
// real machine.
class SystemCommands : public ::testing::Test {
 protected:
  kal::test::TempDir home;
  kal::state::AppState state = [this] {
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    auto s =
        kal::state::AppState::open(kal::state::get_database_url("com.zembraloque.kalvestra", "kalvestra.db"));
    if (!s) throw std::runtime_error(s.error().text());
    return std::move(*s);
  }();
  handler::CommandContext context{&state, nullptr, nullptr};
  Host host = [this] {
    Host h;
    h.root = home.path() / "machine";
    // Whatever command is asked for, the answer is a successful `kvm` with a newline. The reports
    // expect plain `kvm`, so the reader has to trim the output.
    h.run = [](const std::vector<std::string>&) {
      kal::platform::process::ToolResult r;
      r.started = r.exited = true;
      r.exit_code = 0;
      r.out = "kvm\n";
      return r;
    };
    return h;
  }();

  // One call through the dispatcher: the answer's JSON, or {"error": text}.
  Json call(const std::string& name, const std::string& body = "{}") {
    auto r = kal::test::dispatch_call(context, name, body);
    if (!r) return {{"error", r.error()}};
    // A command without a result answers `null`, which parses to `Json(nullptr)` and so stays
    // distinct from an error object.
    return Json::parse(*r);
  }

  std::optional<std::string> setting(const char* key) { return SettingsRepository::get(state.pool, key).value(); }
};

TEST_F(SystemCommands, RenderModeReport) {
  // The three rows are stored in raw form to show the reading side at work: `GPU` becomes
  // `force-gpu`, ` on ` is trimmed to `on`, and `1` becomes true.
  ASSERT_TRUE(SettingsRepository::set(state.pool, "render_mode", "GPU"));
  ASSERT_TRUE(SettingsRepository::set(state.pool, "dmabuf_mode", " on "));
  ASSERT_TRUE(SettingsRepository::set(state.pool, "gpu_boot_failed", "1"));
  fs::create_directories(home.path() / "machine/proc/driver/nvidia");
  std::ofstream(home.path() / "machine/proc/driver/nvidia/version") << "NVRM\n";
  kal::core::render_mode::DMABUF_ACTIF = true;
  const Json report = *get_render_mode(state, host);
  // Comparing the dumped text also fixes the order of the keys, since the ordered JSON type keeps
  // insertion order.
  EXPECT_EQ(report.dump(),
            R"({"mode":"force-gpu","virt_kind":"kvm","steamos":false,"gpu_boot_failed":true,)"
            R"("dmabuf_mode":"on","dmabuf_active":true,"nvidia":true})");
  // The flag is process-wide and would leak into later tests.
  kal::core::render_mode::DMABUF_ACTIF = false;

  struct Case {
    const char* stored_mode;
    const char* stored_failed;
    const char* stored_dmabuf;
    const char* mode;
    bool failed;
    const char* dmabuf;
  };
  // The three settings are read by different rules. The mode ignores case but is not trimmed, so `
  // gpu` falls back to `auto`. The failure mark must be exactly `1`: `true` and `1 ` both read as
  // false. The dmabuf mode is trimmed but keeps its case, so `  off  ` is `off` while `On` falls
  // back to `auto`.
  const Case cases[] = {
      {" gpu", "true", "On", "auto", false, "auto"},
      {"software", "1 ", "off", "force-software", false, "off"},
      {"force-software", "1", "  off  ", "force-software", true, "off"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SettingsRepository::set(state.pool, "render_mode", c.stored_mode));
    ASSERT_TRUE(SettingsRepository::set(state.pool, "gpu_boot_failed", c.stored_failed));
    ASSERT_TRUE(SettingsRepository::set(state.pool, "dmabuf_mode", c.stored_dmabuf));
    const auto r = get_render_mode(state, host);
    ASSERT_TRUE(r);
    EXPECT_EQ(Json(*r)["mode"], c.mode) << c.stored_mode;
    EXPECT_EQ(r->gpu_boot_failed, c.failed) << c.stored_failed;
    EXPECT_EQ(r->dmabuf_mode, c.dmabuf) << c.stored_dmabuf;
  }
}

TEST_F(SystemCommands, SetRenderMode) {
  struct Case {
    const char* value;
    const char* stored;
  };
  // The value is stored in canonical form, not as typed: `GPU` is saved as `force-gpu`, and
  // unknown or empty words are saved as `auto`.
  const Case cases[] = {{"turbo", "auto"}, {"software", "force-software"}, {"GPU", "force-gpu"},
                        {"", "auto"},      {"Force-Software", "force-software"}};
  for (const Case& c : cases) {
    // Put back to `1` for each case, because choosing a mode writes `0` over it, even when the
    // word is unknown and ends up as `auto`.
    ASSERT_TRUE(SettingsRepository::set(state.pool, "gpu_boot_failed", "1"));
    const auto r = set_render_mode(state, c.value, host);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(Json(*r)["mode"], c.stored) << c.value;
    EXPECT_FALSE(r->gpu_boot_failed);
    EXPECT_EQ(r->virt_kind, "kvm");
    EXPECT_EQ(setting("render_mode"), c.stored) << c.value;
    EXPECT_EQ(setting("gpu_boot_failed"), "0") << c.value;
  }
}

TEST_F(SystemCommands, SetDmabufMode) {
  struct Case {
    const char* value;
    const char* stored;
  };
  // Trimmed first, then matched with its case: `  off  ` gives `off`, but `OFF` is unknown and
  // gives `auto`.
  const Case cases[] = {{"  off  ", "off"}, {"OFF", "auto"}, {"on", "on"}, {"x", "auto"}};
  for (const Case& c : cases) {
    const auto r = set_dmabuf_mode(state, c.value, host);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dmabuf_mode, c.stored) << c.value;
    EXPECT_EQ(setting("dmabuf_mode"), c.stored) << c.value;
  }
}

TEST_F(SystemCommands, NotifyUiReady) {
  namespace sentinel = kal::core::gpu_sentinel;
  // A software start: the marker goes, the remembered failure stays.
  sentinel::BOOTED_GPU = false;
  sentinel::arm();
  // Both traces are present before the call, so the checks can tell which one it removes. A
  // working software start proves nothing about the GPU, so the failure must outlive it.
  ASSERT_TRUE(SettingsRepository::set(state.pool, "gpu_boot_failed", "1"));
  EXPECT_EQ(call("notify_ui_ready"), Json(nullptr));
  EXPECT_FALSE(sentinel::is_armed());
  EXPECT_EQ(setting("gpu_boot_failed"), "1");
  // A GPU start: the failure is forgotten; a second call is harmless.
  sentinel::BOOTED_GPU = true;
  // Armed again because the first call removed the marker.
  sentinel::arm();
  EXPECT_EQ(call("notify_ui_ready"), Json(nullptr));
  EXPECT_FALSE(sentinel::is_armed());
  EXPECT_EQ(setting("gpu_boot_failed"), "0");
  EXPECT_EQ(call("notify_ui_ready"), Json(nullptr));
  sentinel::BOOTED_GPU = false;
}

TEST_F(SystemCommands, ThroughTheDispatcher) {
  const Json report = call("get_render_mode");
  ASSERT_TRUE(report.is_object()) << report.dump();
  // Compared as a list, so a renamed, missing or reordered key fails. The other values depend on
  // the real machine; the mode is `auto` because the table has no row for it.
  const std::vector<std::string> keys = {"mode",        "virt_kind",     "steamos", "gpu_boot_failed",
                                         "dmabuf_mode", "dmabuf_active", "nvidia"};
  std::vector<std::string> got;
  for (const auto& [k, v] : report.items()) got.push_back(k);
  EXPECT_EQ(got, keys);
  EXPECT_EQ(report["mode"], "auto");

  EXPECT_EQ(call("set_render_mode", R"({"value":"software"})")["mode"], "force-software");
  EXPECT_EQ(call("set_dmabuf_mode", R"({"value":" off"})")["dmabuf_mode"], "off");
  // A missing argument and one of the wrong type both come back as an error instead of falling
  // back to `auto`.
  EXPECT_TRUE(call("set_render_mode", "{}").contains("error"));
  EXPECT_TRUE(call("set_dmabuf_mode", R"({"value":1})").contains("error"));
}

TEST_F(SystemCommands, DatabaseErrors) {
  ASSERT_TRUE(db::Query("DROP TABLE settings").execute(state.pool));
  const std::string missing = "error returned from database: (code: 1) no such table: settings";
  // The prefix names the action and the first key that failed: `read` for the report, `save` for
  // the two setters.
  EXPECT_EQ(get_render_mode(state, host).error(), "read render_mode: " + missing);
  EXPECT_EQ(set_render_mode(state, "gpu", host).error(), "save render_mode: " + missing);
  EXPECT_EQ(set_dmabuf_mode(state, "on", host).error(), "save dmabuf_mode: " + missing);
  // With a GPU start the call looks at the stored failure, which is the read that fails here.
  kal::core::gpu_sentinel::BOOTED_GPU = true;
  EXPECT_EQ(notify_ui_ready(state), kal::Result<void>());  // the failed read counts as no failure
  kal::core::gpu_sentinel::BOOTED_GPU = false;
  // These two readers swallow the database error and give a default, unlike `get_render_mode`,
  // which passes it on.
  EXPECT_FALSE(read_gpu_boot_failed(state));
  EXPECT_EQ(read_dmabuf_mode(state), "auto");
}

TEST_F(SystemCommands, PlatformFeatures) {
  ::setenv("FLATPAK_ID", "com.zembraloque.kalvestra", 1);
  // The variable is read at each call: removing it below changes the next answer within the same
  // process.
  Json features = call("get_platform_features");
  EXPECT_EQ(features["flatpak"], true);
  // The expected value is computed, because the sound directory may or may not exist on the
  // machine that runs the test.
  EXPECT_EQ(features["exclusive"], fs::exists("/dev/snd"));
  ::unsetenv("FLATPAK_ID");
  features = call("get_platform_features");
  EXPECT_EQ(features.dump(), std::string(R"({"flatpak":false,"exclusive":)") +
                                 (fs::exists("/dev/snd") ? "true" : "false") + "}");
}

TEST_F(SystemCommands, LaunchCommandsAreTakenOnce) {
  // The first word is the program's name and gives no command. Both `--` and `/` introduce a word,
  // and case is ignored: `--playpause` becomes `toggle` and `/NEXT` becomes `next`.
  kal::core::launch_args::remember_startup(std::vector<std::string>{"kalvestra", "--playpause", "/NEXT"});
  EXPECT_EQ(call("take_launch_commands"), Json::parse(R"(["toggle","next"])"));
  EXPECT_EQ(call("take_launch_commands"), Json::array());
}

TEST_F(SystemCommands, LightEffects) {
  struct Case {
    const char* name;
    bool software;
    const char* driver;  // nullptr: no render node
    const char* virt;
    unsigned cpus;
    const char* meminfo;
    std::optional<std::string> expected;
  };
  // The first reason found wins, in this order: software, no GPU, virtual GPU, virtual machine,
  // cores, memory. So `two cores` reports its cores although 1000 kB of RAM would also qualify.
  // Two cores are too few and three are enough. Memory is cut to whole MiB before the test:
  // 4195327 / 1024 gives 4096, still a reason, while 4195328 / 1024 gives 4097 and passes. An
  // absent meminfo file is no reason.
  const Case cases[] = {
      {"software", true, "i915", "none", 16, "MemTotal: 32000000 kB\n", "software rendering"},
      {"no GPU", false, nullptr, "kvm", 16, "MemTotal: 32000000 kB\n", "no accelerated GPU"},
      {"virtual GPU before virt", false, "qxl", "kvm", 16, "", "virtual GPU (qxl)"},
      {"virt", false, "i915", "kvm", 16, "", "virtual machine (kvm)"},
      {"two cores", false, "i915", "none", 2, "MemTotal: 1000 kB\n", "2 CPU cores"},
      {"one core", false, "i915", "none", 1, "", "1 CPU cores"},
      {"4096 MiB", false, "i915", "none", 8, "MemTotal: 4194304 kB\n", "4096 MiB RAM"},
      {"just above", false, "i915", "none", 8, "MemTotal: 4195328 kB\n", std::nullopt},
      {"just below", false, "i915", "none", 8, "MemTotal: 4195327 kB\n", "4096 MiB RAM"},
      {"no meminfo", false, "i915", "none", 8, nullptr, std::nullopt},
      {"fit", false, "amdgpu", "none", 3, "MemTotal: 8000000 kB\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // A new root for each case, so the driver link or meminfo of one row cannot show up in the
    // next.
    kal::test::TempDir root;
    Host h;
    h.root = root.path();
    h.cpus = c.cpus;
    const std::string virt = c.virt;
    h.run = [virt](const std::vector<std::string>&) {
      kal::platform::process::ToolResult r;
      r.started = r.exited = true;
      r.exit_code = 0;
      r.out = virt;
      return r;
    };
    if (c.driver) {
      const fs::path device = root.path() / "sys/class/drm/renderD128/device";
      fs::create_directories(device);
      // The link dangles, as its target is not created: the driver's name has to come from the
      // last part of the link's text, so following the link would fail.
      fs::create_symlink(std::string("../../../bus/pci/drivers/") + c.driver, device / "driver");
    }
    if (c.meminfo) {
      fs::create_directories(root.path() / "proc");
      std::ofstream(root.path() / "proc/meminfo") << c.meminfo;
    }
    EXPECT_EQ(light_effects_reason(c.software, h), c.expected) << c.name;
  }
}

TEST_F(SystemCommands, LightEffectsAreComputedOnceAtStart) {
  start_light_effects_probe();
  const Json first = call("get_light_effects_auto");
  ASSERT_TRUE(first.is_object()) << first.dump();
  // The two fields must agree: effects are light exactly when a reason is given.
  EXPECT_EQ(first["light"], !first["reason"].is_null());
  // In this container the machine is a container: the report names it (or
  // a weaker reason found first).
  EXPECT_EQ(call("get_light_effects_auto"), first);
  kal::core::render_mode::LOGICIEL_ACTIF = true;  // too late: the report is cached
  EXPECT_EQ(call("get_light_effects_auto"), first);
  kal::core::render_mode::LOGICIEL_ACTIF = false;
}

}  // namespace KAL_UNITY_ID
}  // namespace
