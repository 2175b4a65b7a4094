// The saved audio settings read at start, on a real database.
#include "commands/audio/audio_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/audio_player/preload.hpp"
#include "repository/settings/settings_repository.hpp"
#include "state/app_state.hpp"
#include "support/app_state.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {

namespace audio = kal::commands::audio;
namespace rg = kal::core::audio_player::replay_gain;
namespace preload = kal::core::audio_player::preload;
using kal::repository::settings::SettingsRepository;

// The start-up code writes replay-gain and gapless values that are globals of the process, so
// TearDown puts the mode, the preamp and the gapless flag back after each test. Without that,
// tests run later in the same process would start from whatever the last row of a table left
// behind.
class AudioSettingsTest : public ::testing::Test {
 protected:
  // Declared before state because members are initialised in declaration order: opening the
  // database needs the directory's path. Destruction runs in reverse, so the state goes before its
  // directory.
  kal::test::TempDir dir;
  kal::state::AppState state = kal::test::open_app_state(dir.path());
  void TearDown() override {
    rg::set_mode(rg::ReplayGainMode::Off);
    rg::set_preamp_db(0.0);
    preload::set_gapless_enabled(true);
  }
  // ASSERT_TRUE in a helper returns from the helper alone; the calling test goes on, with the
  // failure recorded.
  void put(const char* key, const std::string& value) { ASSERT_TRUE(SettingsRepository::set(state.pool, key, value)); }
};

TEST(AudioSettings, PreampTextsParseWholeOrGiveZero) {
  struct Case {
    std::optional<std::string_view> text;
    float expected;
  };
  // The whole text has to be a finite number. A leading sign and an exponent are accepted ("1e1"
  // is 10), while spaces, a decimal comma, a unit or a second sign give 0. "1e50" gives 0 as well,
  // being beyond the range of a float. "20" comes back as 20, so the parser itself applies no
  // limit.
  const Case cases[] = {
      {std::nullopt, 0.0f}, {"", 0.0f},      {"-3.5", -3.5f},   {"+2", 2.0f},      {"1e1", 10.0f},
      {"20", 20.0f},        {" 1", 0.0f},    {"1 ", 0.0f},      {"1,5", 0.0f},     {"inf", 0.0f},
      {"nan", 0.0f},        {"1e50", 0.0f},  {"+-1", 0.0f},     {"+", 0.0f},       {"0x10", 0.0f},
      {"-0.25", -0.25f},    {"3dB", 0.0f},   {".5", 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? std::string(*c.text) : "(absent)");
    EXPECT_EQ(audio::parse_preamp_db(c.text), c.expected);
  }
}

TEST_F(AudioSettingsTest, MissingSettingsGiveTheDefaults) {
  const auto saved = audio::read_replay_gain(*state.pool);
  EXPECT_EQ(saved.mode, rg::ReplayGainMode::Off);
  EXPECT_EQ(saved.preamp_db, 0.0f);
}

TEST_F(AudioSettingsTest, StartUpAppliesModeAndLimitedPreamp) {
  struct Case {
    const char* mode;
    const char* preamp;
    rg::ReplayGainMode expected_mode;
    std::int32_t centi_db;
  };
  // The preamp is held in hundredths of a decibel and limited to 15 dB either way: "-3.5" becomes
  // -350, "+20" becomes 1500 and "-40" becomes -1500. "0.005" is half a hundredth and is expected
  // as 1, not 0. Mode names ignore case, but the trailing space in "Track " makes it unknown,
  // which means Off.
  const Case cases[] = {
      {"ALBUM", "-3.5", rg::ReplayGainMode::Album, -350},
      {"track", "+20", rg::ReplayGainMode::Track, 1500},
      {"Track ", "-40", rg::ReplayGainMode::Off, -1500},
      {"off", "0.005", rg::ReplayGainMode::Off, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.preamp);
    put("replay_gain_mode", c.mode);
    put("replay_gain_preamp", c.preamp);
    // Starts from a factor other than 1, so the check below proves that start-up itself reset it
    // in Off mode.
    rg::CURRENT_FACTOR = 0.5f;
    audio::init_from_settings(*state.pool);
    EXPECT_EQ(rg::MODE.load(), c.expected_mode);
    EXPECT_EQ(rg::PREAMP_CENTI_DB.load(), c.centi_db);
    if (c.expected_mode == rg::ReplayGainMode::Off) {
      EXPECT_EQ(rg::CURRENT_FACTOR.load(), 1.0f);
    }
  }
}

// Only the exact text "false" switches gapless playback off at start.
TEST_F(AudioSettingsTest, StartUpGaplessIsOffOnlyForFalse) {
  struct Case {
    std::optional<std::string> saved;  // none: the key is missing
    bool enabled;
  };
  // The row with the missing key has to come first: the rows share one database and nothing
  // deletes the key once a later row has stored it.
  const Case cases[] = {
      {std::nullopt, true}, {"false", false}, {"False", true}, {"", true}, {" false", true}, {"0", true},
      {"true", true},
  };
  kal::test::LogLines log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.value_or("(missing)"));
    if (c.saved) put("gapless", *c.saved);
    // Preset to the opposite of the expected value, so a start-up that leaves the flag alone fails
    // the row.
    preload::GAPLESS_ENABLED = !c.enabled;
    // Cleared for each row, or an ON line logged by an earlier row could satisfy the check.
    log.clear();
    audio::init_from_settings(*state.pool);
    EXPECT_EQ(preload::GAPLESS_ENABLED.load(), c.enabled);
    EXPECT_TRUE(log.contains(std::string("🔗 Lecture sans blanc (gapless) : ") + (c.enabled ? "ON" : "OFF")));
  }
}

}  // namespace
