// The output menu, the audio chain and the audio settings page in the real
// window against the real backend, over two PulseAudio null sinks: the menu
// lists the sinks by the backend's names; choosing the second while a sox
// tone plays restarts it there near its position (heard on its monitor, the
// first one silent) and the device pill names it; the chain shows the rates of
// the pipeline report the page received; the page shows the resolved quality
// profile, and a replay-gain mode and pre-amp chosen there are read back after
// a reload.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sink_tone.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int tone_hz = 440;

// A rate as the chain shows it in French: kHz with at most two decimals after a comma.
std::string french_khz(double rate) {
  std::string text = std::to_string(static_cast<long long>(std::llround(rate / 10.0)));  // hundredths of kHz
  while (text.size() < 3) text.insert(text.begin(), '0');
  std::string whole = text.substr(0, text.size() - 2), decimals = text.substr(text.size() - 2);
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  return whole + (decimals.empty() ? "" : "," + decimals) + " kHz";
}

class UiAudioWindow : public SoundWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
    ASSERT_NO_FATAL_FAILURE(in_french());
  }

  Json pipeline_report() {
    return page().execute(
        "let v = null; window.__kvAutomation.player.playbackPipelineStore.subscribe((x) => (v = x))(); return v;");
  }

};

TEST_F(UiAudioWindow, TheMenuMovesPlaybackToTheSecondSinkAndThePageKeepsItsChoices) {
  const fs::path folder = harness_->environment().root() / "tones";
  fs::create_directories(folder);
  const std::string path = (folder / "tone.flac").string();
  const auto made = run_process({"/usr/bin/sox", "-n", "-r", "96000", "-c", "2", "-b", "24", path, "synth", "40", "sine",
                                 std::to_string(tone_hz), "vol", "0.5"},
                                {});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string error;
  ASSERT_GT(import_library(*harness_, "Tones", folder, &error), 0) << error;

  // The backend's device list, as the menu must show it.
  const Json listed = page_invoke(*harness_, "get_output_devices", Json::object());
  ASSERT_TRUE(listed.contains("ok") && listed["ok"].is_array()) << listed.dump();
  Json names = Json::array();
  std::string alpha_name, beta_name;
  for (const Json& d : listed["ok"]) {
    const std::string name = d["displayName"];
    names.push_back(name);
    if (name.find("Alpha Sink") != std::string::npos) alpha_name = name;
    if (name.find("Beta Sink") != std::string::npos) beta_name = name;
  }
  ASSERT_FALSE(alpha_name.empty()) << listed.dump();
  ASSERT_FALSE(beta_name.empty()) << listed.dump();

  run("P.playback().playFromList(" + Json(path).dump() + ", [{queueId: crypto.randomUUID(), profilId: 1,"
      " position: 0, path: " + Json(path).dump() + ", title: 'Tone', artist: null, duration: 40, cover: null}])");
  ASSERT_TRUE(wait_until([&] { return position() >= 4; }, event_deadline, 100ms))
      << page().execute("return [window.__kvRun, window.__kvAutomation.player.player.get()]").dump();
  ASSERT_TRUE(wait_until([&] {
    const auto inputs = server_->sink_inputs();
    return inputs.size() == 1 && inputs[0].sink == "alpha";
  }));

  // One row per sink, by the backend's display names.
  click("[data-output-button]");
  ASSERT_TRUE(harness_->wait_for_script("return document.querySelectorAll('[data-output-row]').length === " +
                                        std::to_string(names.size())));
  EXPECT_EQ(page().execute("return [...document.querySelectorAll('[data-output-row]')].map((e) => e.dataset.outputRow)"),
            names);

  // The player's own seeks, with their positions.
  page().execute(
      "const S = window.__kvAutomation.player.playerService, seek = S.seekTo; window.__kvSeeks = [];"
      "S.seekTo = (p) => { window.__kvSeeks.push(p); return seek(p); };");
  const double before = position();
  page().execute("document.querySelector(`[data-output-row=\"${arguments[0]}\"] [data-output-choose]`).click()",
                 Json::array({beta_name}));
  ASSERT_TRUE(wait_until([&] {
    const auto inputs = server_->sink_inputs();
    return inputs.size() == 1 && inputs[0].sink == "beta";
  }));
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvSeeks.length === 1"))
      << page().execute("return window.__kvCallJournal.slice(-12)").dump();
  const double replayed = page().execute("return window.__kvSeeks[0]").get<double>();
  // The shown position it restarts from may trail the backend's by up to 2 s.
  EXPECT_GE(replayed, before - 3) << before;
  EXPECT_LT(replayed, before + 4) << before;
  EXPECT_TRUE(wait_until([&] { return position() >= replayed - 1; }, event_deadline, 100ms)) << position();

  expect_tone_only_on(*server_, "beta", "alpha", tone_hz);

  // The pill names the new device by its short name (the display name without its parentheses).
  const std::string short_name = beta_name.substr(0, beta_name.find(" ("));
  EXPECT_TRUE(harness_->wait_for_script("return document.querySelector('[data-device-pill]')?.textContent.trim() === " +
                                        Json(short_name).dump()))
      << text("[data-device-pill]");

  // The chain shows the rates of the report the page holds.
  ASSERT_TRUE(harness_->wait_for_script(
      "let v = null; window.__kvAutomation.player.playbackPipelineStore.subscribe((x) => (v = x))(); return !!v"));
  page().execute("document.querySelector('[data-format-group]').dispatchEvent(new PointerEvent('pointerenter'))");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-audio-chain]')"));
  const Json report = pipeline_report();
  ASSERT_TRUE(report.is_object()) << report.dump();
  const std::string source_rate = french_khz(report["source_sample_rate"].get<double>());
  const std::string output_rate = french_khz(report["output_sample_rate"].get<double>());
  EXPECT_EQ(source_rate, "96 kHz");
  EXPECT_NE(text("[data-chain-step='source'] [data-chain-title]").find(source_rate), std::string::npos)
      << text("[data-audio-chain]");
  EXPECT_NE(text("[data-chain-step='output'] [data-chain-sub]").find(output_rate), std::string::npos)
      << text("[data-audio-chain]") << " " << report.dump();
  page().execute("document.querySelector('[data-format-group]').dispatchEvent(new PointerEvent('pointerleave'))");

  // The audio page: the resolved quality profile of the backend.
  const Json quality = page_invoke(*harness_, "get_audio_quality_status", Json::object());
  ASSERT_TRUE(quality.contains("ok")) << quality.dump();
  page().execute("window.__kvAutomation.navigate('/settings/audio')");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-quality-resolved]')"));
  EXPECT_EQ(page().execute("return document.querySelector('[data-quality-resolved]').dataset.qualityResolved"),
            quality["ok"]["resolved"]);
  // The control's label comes with the page's texts, which may load after the status.
  const std::string checked_quality =
      "document.querySelector('[data-segmented=\"Qualité de décodage\"] [aria-checked=\"true\"]')?.dataset.choice";
  EXPECT_TRUE(harness_->wait_for_script("return " + checked_quality + " === " + quality["ok"]["setting"].dump()))
      << page().execute("return " + checked_quality).dump() << " "
      << page().execute("return [...document.querySelectorAll('[data-segmented]')].map((e) => e.dataset.segmented)").dump();

  // Replay gain by track with -3 dB, chosen on the page and read back after a reload.
  const int sent = ok_calls("set_replay_gain_settings");
  click("[data-segmented='Replay Gain'] [data-choice='track']");
  ASSERT_TRUE(wait_until([&] { return ok_calls("set_replay_gain_settings") == sent + 1; }, event_deadline, 100ms));
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-preamp]') && !document.querySelector('[data-preamp]').disabled"));
  page().execute(
      "const i = document.querySelector('[data-preamp]'); i.value = '-3';"
      "i.dispatchEvent(new Event('input', {bubbles: true})); i.dispatchEvent(new Event('change', {bubbles: true}));");
  ASSERT_TRUE(wait_until([&] { return ok_calls("set_replay_gain_settings") == sent + 2; }, event_deadline, 100ms));
  EXPECT_EQ(text("[data-preamp-label]"), "-3.0 dB");

  page().refresh();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-preamp-label]')"))
      << page().execute("return location.pathname").dump();
  EXPECT_EQ(text("[data-preamp-label]"), "-3.0 dB");
  EXPECT_EQ(page().execute("return document.querySelector('[data-segmented=\"Replay Gain\"] [aria-checked=\"true\"]')"
                           "?.dataset.choice"),
            "track");
  EXPECT_EQ(page_invoke(*harness_, "get_replay_gain_settings", Json::object()),
            Json({{"ok", {{"mode", "track"}, {"preamp_db", -3.0}}}}));
}

}  // namespace
}  // namespace kal::test
