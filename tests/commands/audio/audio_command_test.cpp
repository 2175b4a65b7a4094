// The audio settings and output preference commands through the program's
// dispatcher over a real settings table, the quality report over a fake
// machine, and the output preference over a fake device directory.
#include "commands/audio/audio_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "commands/dispatch_call.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "repository/settings/settings_repository.hpp"
#include "support/app_state.hpp"
#include "support/log_mark.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
namespace handler = kal::commands::handler;
namespace audio = kal::commands::audio;
namespace playback = kal::commands::playback;
namespace preload = kal::core::audio_player::preload;
namespace rg = kal::core::audio_player::replay_gain;
namespace quality = kal::core::audio_quality;
namespace preference = kal::core::audio_output::preference;
using kal::core::system_detect::Host;
using kal::repository::settings::SettingsRepository;
using Json = kal::platform::json::Json;

KAL_TEST_ENVIRONMENT(new kal::test::LogEnvironment);

// The commands change process-wide playback values as well as the table. Each test gets a fresh
// database, but those values have to be put back by `TearDown`.
class AudioCommands : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  kal::state::AppState state = kal::test::open_app_state(dir.path());
  handler::CommandContext context{&state, nullptr, nullptr};

  // Runs even when a fatal assertion cut the test short, so a failed test does not leave its mode,
  // hooks or flags to the next one.
  void TearDown() override {
    rg::set_mode(rg::ReplayGainMode::Off);
    rg::set_preamp_db(0);
    rg::CURRENT_INFO.store({});
    preload::announce_next(std::nullopt);
    preload::set_gapless_enabled(true);
    playback::install({});
    preference::WASAPI_EXCLUSIVE = false;
    preference::DSD_DOP = false;
    preference::SHARED_ONLY = false;
  }

  // One call through the dispatcher: the answer's JSON, or {"error": text}.
  Json call(const std::string& name, const std::string& body = "{}") {
    return kal::test::dispatch_json(context, name, body);
  }
  std::optional<std::string> setting(const char* key) { return SettingsRepository::get(*state.pool, key).value(); }
  // A failed `ASSERT_TRUE` returns from this helper only; the calling test goes on with the
  // failure recorded.
  void put(const char* key, const char* value) { ASSERT_TRUE(SettingsRepository::set(*state.pool, key, value)); }
  // Writes of `key` fail from now on with "… refused".
  void refuse_writes_of(const std::string& key) {
    // A SQLite trigger covers one event, and a save may insert a new row or update an existing
    // one, so both are blocked. The `WHEN` clause leaves other keys writable, which lets a test
    // fail the second of two saves. The key becomes part of the trigger's name, so it must be made
    // of identifier characters.
    for (const char* event : {"INSERT", "UPDATE"}) {
      const std::string sql = "CREATE TRIGGER refuse_" + key + "_" + event + " BEFORE " + event +
                              " ON settings WHEN NEW.key = '" + key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END";
      ASSERT_TRUE(db::Query(sql).run(*state.pool));
    }
  }
};

TEST_F(AudioCommands, SetReplayGainSettings) {
  struct Case {
    const char* body;
    const char* answer;
    const char* stored_mode;
    const char* stored_preamp;
    rg::ReplayGainMode mode;
    std::int32_t centi_db;
    const char* log;
  };
  // The preamp is held within -15 and +15 dB: 20 becomes 15 and -40 becomes -15. 1e39 does not fit
  // a float and gives 0, not the upper limit. The mode ignores case but is not trimmed, so `
  // track` is unknown and gives `off`. One value takes four forms: -6.55 is answered and stored as
  // -6.55, kept in memory as -655 hundredths, and logged as -6.6.
  const Case cases[] = {
      {R"({"mode":"TRACK","preampDb":20})", R"({"mode":"track","preamp_db":15.0})", "track", "15",
       rg::ReplayGainMode::Track, 1500, "mode=Track, préampli=+15.0 dB"},
      {R"({"mode":"loudness","preampDb":-6.55})", R"({"mode":"off","preamp_db":-6.55})", "off", "-6.55",
       rg::ReplayGainMode::Off, -655, "mode=Off, préampli=-6.6 dB"},
      {R"({"mode":"","preampDb":0})", R"({"mode":"off","preamp_db":0.0})", "off", "0", rg::ReplayGainMode::Off, 0,
       "mode=Off, préampli=+0.0 dB"},
      {R"({"mode":"Album","preampDb":1e39})", R"({"mode":"album","preamp_db":0.0})", "album", "0",
       rg::ReplayGainMode::Album, 0, "mode=Album, préampli=+0.0 dB"},
      {R"({"mode":"album","preampDb":-40})", R"({"mode":"album","preamp_db":-15.0})", "album", "-15",
       rg::ReplayGainMode::Album, -1500, "mode=Album, préampli=-15.0 dB"},
      {R"({"mode":" track","preampDb":3})", R"({"mode":"off","preamp_db":3.0})", "off", "3",
       rg::ReplayGainMode::Off, 300, "mode=Off, préampli=+3.0 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A value no case should leave behind, so the 1.0 expected below proves that the command
    // recomputed the factor.
    rg::CURRENT_FACTOR = 0.5f;
    // Taken before the call, so that `since()` leaves out the lines of earlier cases.
    const kal::test::LogMark mark;
    EXPECT_EQ(call("set_replay_gain_settings", c.body).dump(), c.answer);
    EXPECT_EQ(setting("replay_gain_mode"), c.stored_mode);
    EXPECT_EQ(setting("replay_gain_preamp"), c.stored_preamp);
    EXPECT_EQ(rg::MODE.load(), c.mode);
    EXPECT_EQ(rg::PREAMP_CENTI_DB.load(), c.centi_db);
    // No figures for the playing track: no correction, in any mode.
    EXPECT_EQ(rg::CURRENT_FACTOR.load(), 1.0f);
    EXPECT_NE(mark.since().find(std::string("🔊 Replay Gain updated : ") + c.log + "\n"), std::string::npos);
  }
  // Refused before the command runs.
  EXPECT_TRUE(call("set_replay_gain_settings", R"({"mode":"track"})").contains("error"));
  EXPECT_TRUE(call("set_replay_gain_settings", R"({"mode":"track","preampDb":"3"})").contains("error"));
  // Still the value of the last valid case: the two refused calls asked for `track` and wrote
  // nothing.
  EXPECT_EQ(setting("replay_gain_mode"), "off");
}

TEST_F(AudioCommands, ReplayGainChangeIsHeardOnThePlayingTrack) {
  // The first figure, -6 dB, is the one that `track` mode applies; the other three are absent.
  rg::CURRENT_INFO.store({-6.0f, std::nullopt, std::nullopt, std::nullopt});
  call("set_replay_gain_settings", R"({"mode":"track","preampDb":0})");
  // Decibels become a factor by 10^(dB/20): -6 gives about 0.501. The +6 preamp of the next call
  // is added to the gain before the conversion, so the sum is 0 dB and the factor 1.
  EXPECT_NEAR(rg::CURRENT_FACTOR.load(), std::pow(10.0f, -6.0f / 20.0f), 1e-6);
  call("set_replay_gain_settings", R"({"mode":"track","preampDb":6})");
  EXPECT_NEAR(rg::CURRENT_FACTOR.load(), 1.0f, 1e-6);
  call("set_replay_gain_settings", R"({"mode":"off","preampDb":6})");
  // With the mode off, the preamp is ignored too: +6 dB alone would give about 2.
  EXPECT_EQ(rg::CURRENT_FACTOR.load(), 1.0f);
}

TEST_F(AudioCommands, AFailedSaveChangesNothing) {
  put("replay_gain_mode", "album");
  put("replay_gain_preamp", "2");
  // Only the second key is refused. The mode is saved first, so its write has succeeded by then
  // and has to be rolled back.
  refuse_writes_of("replay_gain_preamp");
  const Json answer = call("set_replay_gain_settings", R"({"mode":"track","preampDb":-3})");
  // 1811 is SQLite's extended code for a constraint raised by a trigger, and `refused` is the
  // trigger's own text.
  EXPECT_EQ(answer["error"], "save replay_gain_preamp: error returned from database: (code: 1811) refused");
  // Both keys or neither.
  EXPECT_EQ(setting("replay_gain_mode"), "album");
  EXPECT_EQ(setting("replay_gain_preamp"), "2");
  // The values in use change after a successful save, so a failed one leaves playback and table in
  // agreement.
  EXPECT_EQ(rg::MODE.load(), rg::ReplayGainMode::Off);
  EXPECT_EQ(rg::PREAMP_CENTI_DB.load(), 0);

  refuse_writes_of("audio_quality_profile");
  // Set to something other than the requested `high`, so an early change of the profile would
  // show.
  quality::set_resolved_profile(quality::AudioQualityProfile::Low);
  EXPECT_EQ(call("set_audio_quality_setting", R"({"value":"high"})")["error"],
            "save audio_quality_profile: error returned from database: (code: 1811) refused");
  EXPECT_EQ(quality::resolved_profile(), quality::AudioQualityProfile::Low);
}

TEST_F(AudioCommands, GetReplayGainSettings) {
  struct Case {
    const char* mode;  // null: no row
    const char* preamp;
    const char* answer;
  };
  // Rows stay in the table from one case to the next, so the case without rows has to come first.
  // Reading is more lenient than setting: a stored 20 is answered as it is, without the limit of
  // 15. Text that is not a plain number, such as ` 3` with its leading space, counts as 0.
  const Case cases[] = {
      {nullptr, nullptr, R"({"mode":"off","preamp_db":0.0})"},
      {"ALBUM", "not a number", R"({"mode":"album","preamp_db":0.0})"},
      {"track", "20", R"({"mode":"track","preamp_db":20.0})"},
      {"loud", "-6.55", R"({"mode":"off","preamp_db":-6.55})"},
      {"track", " 3", R"({"mode":"track","preamp_db":0.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    if (c.mode) put("replay_gain_mode", c.mode);
    if (c.preamp) put("replay_gain_preamp", c.preamp);
    EXPECT_EQ(call("get_replay_gain_settings").dump(), c.answer);
  }
}

// A machine with `cpus` processors, inside a virtual machine when `virt` is given.
Host machine(const fs::path& root, unsigned cpus, std::optional<std::string> virt) {
  // Nothing is created under `root` here, so what the machine looks like comes from `cpus` and the
  // answer of `run`.
  Host h;
  h.root = root;
  h.cpus = cpus;
  // `virt` is captured by value because the returned host keeps the function after the parameter
  // is gone.
  h.run = [virt](const std::vector<std::string>&) {
    kal::platform::process::ToolResult r;
    r.started = r.exited = true;
    // Follows `systemd-detect-virt`, which prints `none` and exits with a non-zero code outside a
    // virtual machine.
    r.exit_code = virt ? 0 : 1;
    r.out = virt ? *virt + "\n" : "none\n";
    return r;
  };
  return h;
}

TEST_F(AudioCommands, AudioQualitySettingAndStatus) {
  const Host vm = machine(dir.path() / "machine", 8, "kvm");
  const Host small = machine(dir.path() / "machine", 2, std::nullopt);
  const Host large = machine(dir.path() / "machine", 8, std::nullopt);

  // Nothing stored: auto, resolved on each machine.
  struct Status {
    const Host* host;
    const char* answer;
  };
  // The virtual machine outweighs the cores: 8 of them still give `minimal` under kvm, but `high`
  // without it. Two cores on a real machine give `medium`.
  const Status statuses[] = {
      {&vm, R"({"setting":"auto","resolved":"minimal","virt_kind":"kvm","cpu_cores":8})"},
      {&small, R"({"setting":"auto","resolved":"medium","virt_kind":null,"cpu_cores":2})"},
      {&large, R"({"setting":"auto","resolved":"high","virt_kind":null,"cpu_cores":8})"},
  };
  // None of the three machines resolves to `low`, so a report that stored its own result would be
  // caught below.
  quality::set_resolved_profile(quality::AudioQualityProfile::Low);
  for (const Status& s : statuses) {
    const auto status = audio::get_audio_quality_status(state, *s.host);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(Json(*status).dump(), s.answer);
  }
  EXPECT_EQ(quality::resolved_profile(), quality::AudioQualityProfile::Low);  // a report changes nothing

  struct Set {
    const char* value;
    const char* stored;
    quality::AudioQualityProfile profile;
  };
  // Names ignore case but are not trimmed. `medium ` is therefore unknown and saved as `auto`, and
  // the `Medium` beside it is what `auto` resolves to on the small machine. A named profile such
  // as `LOW` is taken whatever the machine.
  const Set sets[] = {
      {"medium ", "auto", quality::AudioQualityProfile::Medium},
      {"LOW", "low", quality::AudioQualityProfile::Low},
      {"Minimal", "minimal", quality::AudioQualityProfile::Minimal},
      {"", "auto", quality::AudioQualityProfile::Medium},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(s.value);
    const kal::test::LogMark mark;
    const auto status = audio::set_audio_quality_setting(state, s.value, small);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->setting, s.stored);
    EXPECT_EQ(status->resolved, quality::text_form(s.profile));
    EXPECT_EQ(setting("audio_quality_profile"), s.stored);
    EXPECT_EQ(quality::resolved_profile(), s.profile);
    EXPECT_NE(mark.since().find("🎚  Audio quality updated : setting="), std::string::npos);
  }

  // The rows answer on the real machine.
  const Json report = call("set_audio_quality_setting", R"({"value":"high"})");
  // A named profile does not depend on the hardware, so it can be checked on the real machine. For
  // the cores, only a lower bound holds everywhere.
  EXPECT_EQ(report["setting"], "high");
  EXPECT_EQ(report["resolved"], "high");
  EXPECT_GE(report["cpu_cores"].get<std::uint64_t>(), 1u);
  EXPECT_EQ(call("get_audio_quality_status")["setting"], "high");
}

TEST_F(AudioCommands, UnreadableSettings) {
  ASSERT_TRUE(db::Query("DROP TABLE settings").run(*state.pool));
  // `rfind` with position 0 finds the text only at the start, so 0 means that the error begins
  // with this prefix.
  EXPECT_EQ(call("get_audio_quality_status")["error"].get<std::string>().rfind("read audio_quality_profile: ", 0),
            0u);
  // Unreadable rows give the defaults here, while the quality report above passes the error on.
  EXPECT_EQ(call("get_replay_gain_settings").dump(), R"({"mode":"off","preamp_db":0.0})");
  EXPECT_EQ(call("set_replay_gain_settings", R"({"mode":"track","preampDb":1})")["error"]
                .get<std::string>()
                .rfind("save replay_gain_mode: ", 0),
            0u);
}

TEST_F(AudioCommands, SetNextTrackAnnouncesLocally) {
  struct Step {
    const char* body;
    std::optional<std::string> announced;
    bool changed;
  };
  // The steps build on each other: `changed` is relative to the path announced by the step before.
  // Paths are compared by their parts, so a doubled slash, a `.` or a trailing slash still means
  // the same track, and the first spelling is kept. A relative path is a different track. A
  // missing `path` means the same as `null`.
  const Step steps[] = {
      {R"({"path":null})", std::nullopt, false},
      {R"({})", std::nullopt, false},
      {R"({"path":"/music/a.flac"})", "/music/a.flac", true},
      {R"({"path":"/music/a.flac"})", "/music/a.flac", false},
      {R"({"path":"/music//a.flac"})", "/music/a.flac", false},
      {R"({"path":"/music/./a.flac/"})", "/music/a.flac", false},
      {R"({"path":"music/a.flac"})", "music/a.flac", true},
      {R"({"path":"/music/b.flac"})", "/music/b.flac", true},
      {R"({"path":null})", std::nullopt, true},
      {R"({})", std::nullopt, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.body);
    const std::uint64_t before = preload::GENERATION.load();
    EXPECT_EQ(call("set_next_track", s.body), Json(nullptr));
    EXPECT_EQ(preload::announced_next(), s.announced);
    // The generation moves by one on a real change and stays put on a repeat, so work begun for
    // the same track remains valid.
    EXPECT_EQ(preload::GENERATION.load(), before + (s.changed ? 1 : 0));
  }

  // A new announcement drops the preload made for the old one; the same one keeps it.
  call("set_next_track", R"({"path":"/music/c.flac"})");
  // Offered with the current generation, so it is accepted as the preload of the track just
  // announced.
  ASSERT_TRUE(preload::store_ready({"/music/c.flac", {0.5f, 0.5f}, {}, 0}, preload::GENERATION.load()));
  call("set_next_track", R"({"path":"/music//c.flac"})");
  EXPECT_TRUE(preload::is_ready());
  // Withdrawing the announcement also drops the stored samples, not just the path.
  call("set_next_track", R"({"path":null})");
  EXPECT_FALSE(preload::is_ready());
}

TEST_F(AudioCommands, SetNextTrackWithARemoteTrack) {
  const kal::test::LogMark mark;
  // The fresh database knows no server 7, so preparing the track fails. The failure is logged but
  // not returned: the command still answers `null` and the track stays announced.
  EXPECT_EQ(call("set_next_track", R"({"path":"remote://7/item-42"})"), Json(nullptr));
  EXPECT_NE(mark.since().find("☁️  Morceau suivant indisponible : serveur inconnu\n"), std::string::npos);
  EXPECT_EQ(preload::announced_next(), "remote://7/item-42");
}

TEST_F(AudioCommands, SetNextTrackGoesToTheActiveRenderer) {
  // Shared because a `std::function` must be copyable and a promise is not. It also lets the hook
  // be called from another thread.
  auto handed = std::make_shared<std::promise<std::optional<std::string>>>();
  auto modes = std::make_shared<std::vector<playback::WaitMode>>();
  playback::PlaybackHooks hooks;
  hooks.session_is_active = [] { return true; };
  hooks.session_set_next = [handed](std::optional<std::string> path) { handed->set_value(std::move(path)); };
  hooks.prepare = [modes](const std::string&, kal::platform::db::Pool&, playback::WaitMode mode) -> kal::Result<void> {
    modes->push_back(mode);
    return {};
  };
  playback::install(hooks);
  call("set_next_track", R"({"path":"/music/a.flac"})");
  auto future = handed->get_future();
  // The limit turns a hook that is never called into a failure instead of a test that hangs.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(future.get(), "/music/a.flac");
  // Reading the vector without a lock relies on order: `prepare` adds its mode before
  // `session_set_next` fulfils the promise waited on above. The single entry shows that the track
  // was prepared once, in `whole` mode.
  EXPECT_EQ(*modes, std::vector<playback::WaitMode>{playback::WaitMode::whole});
  EXPECT_EQ(preload::announced_next(), std::nullopt);  // the local preload is left alone
}

TEST_F(AudioCommands, SetGaplessSwitchesWithoutWritingTheSetting) {
  preload::announce_next("/m/next.flac");
  EXPECT_EQ(call("set_gapless", R"({"enabled":false})"), Json(nullptr));
  EXPECT_FALSE(preload::GAPLESS_ENABLED.load());
  // Switching gapless off also withdraws the announced track.
  EXPECT_EQ(preload::announced_next(), std::nullopt);
  EXPECT_EQ(setting("gapless"), std::nullopt);

  put("gapless", "false");
  EXPECT_EQ(call("set_gapless", R"({"enabled":true})"), Json(nullptr));
  EXPECT_TRUE(preload::GAPLESS_ENABLED.load());
  // The row still says `false` while the live flag is on: the command leaves saving to others, and
  // the two may differ.
  EXPECT_EQ(setting("gapless"), std::optional<std::string>("false"));
}

TEST_F(AudioCommands, LogPlayerEvent) {
  struct Case {
    const char* body;
    const char* line;
  };
  // Control characters are written out as visible text: a line feed becomes a backslash and `n`,
  // and those without a short form become hex, so a tab is `\x09`. The forged entry thus stays
  // inside its own line. Accented letters pass unchanged.
  const Case cases[] = {
      {R"({"message":"lecture démarrée"})", "🎛  Interface : lecture démarrée\n"},
      {R"({"message":""})", "🎛  Interface : \n"},
      {R"({"message":"a\nb\r\n2024-01-01 [INFO] forged\u0001\t\u007f"})",
       "🎛  Interface : a\\nb\\r\\n2024-01-01 [INFO] forged\\x01\\x09\\x7f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const kal::test::LogMark mark;
    EXPECT_EQ(call("log_player_event", c.body), Json(nullptr));
    const std::string added = mark.since();
    // One line break for the whole message, the one that ends the entry.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find(std::string("[WARN] ") + c.line), std::string::npos) << added;
  }
}

TEST_F(AudioCommands, OutputPreferences) {
  struct Case {
    const char* name;
    const char* body;
    const char* line;
    std::atomic<bool>* flag;
    bool value;
  };
  // For each command, on comes before off, so both cases have to change the flag rather than find
  // it already set.
  const Case cases[] = {
      {"set_wasapi_exclusive_preference", R"({"enabled":true})", "🎚️  Sortie exclusive (bit-perfect) : ON\n",
       &preference::WASAPI_EXCLUSIVE, true},
      {"set_wasapi_exclusive_preference", R"({"enabled":false})", "🎚️  Sortie exclusive (bit-perfect) : OFF\n",
       &preference::WASAPI_EXCLUSIVE, false},
      {"set_dop_preference", R"({"enabled":true})", "🎚️  DSD natif (DoP) preference : ON\n", &preference::DSD_DOP,
       true},
      {"set_dop_preference", R"({"enabled":false})", "🎚️  DSD natif (DoP) preference : OFF\n",
       &preference::DSD_DOP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.body);
    const kal::test::LogMark mark;
    EXPECT_EQ(call(c.name, c.body), Json(nullptr));
    EXPECT_EQ(c.flag->load(), c.value);
    EXPECT_NE(mark.since().find(c.line), std::string::npos);
  }
  // Refused before the command runs: the flag stays.
  preference::DSD_DOP = true;
  // The flag must be a JSON boolean: neither 1 nor the text `true` is converted, and a missing one
  // does not count as off. The flag was set to true beforehand so that such a default would show.
  for (const char* body : {"{}", R"({"enabled":1})", R"({"enabled":"true"})"}) {
    EXPECT_TRUE(call("set_dop_preference", body).contains("error")) << body;
    EXPECT_TRUE(preference::DSD_DOP.load()) << body;
  }
}

TEST_F(AudioCommands, CurrentPreference) {
  // Two fake roots, one with a sound directory and one without, keep the result independent of the
  // real machine.
  const fs::path with_snd = dir.path() / "with";
  const fs::path without_snd = dir.path() / "without";
  fs::create_directories(with_snd / "dev/snd");
  fs::create_directories(without_snd / "dev");
  struct Case {
    bool exclusive;
    bool shared_only;
    const fs::path* root;
    bool expected;
  };
  // Exclusive output needs the user's flag, no shared-only request and a `dev/snd` directory under
  // the root. The first row meets the three conditions, and each later row breaks one of them.
  const Case cases[] = {
      {true, false, &with_snd, true},
      {true, true, &with_snd, false},  // a podcast at its own speed
      {true, false, &without_snd, false},
      {false, false, &with_snd, false},
  };
  for (const Case& c : cases) {
    preference::WASAPI_EXCLUSIVE = c.exclusive;
    preference::SHARED_ONLY = c.shared_only;
    EXPECT_EQ(preference::current_preference(*c.root), c.expected)
        << c.exclusive << c.shared_only << c.root->string();
  }
}

}  // namespace
