// Whole playbacks through the play thread with exclusive output wanted:
// 16- and 24-bit FLAC made by sox reach a hw: card of a private ALSA
// configuration (a capture over the paced test PCM) exactly as ffmpeg
// decodes them to 32-bit integers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "core/audio_output/output_factory.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/play_thread.hpp"
#include "support/alsa_config.hpp"
#include "support/audio_fixtures.hpp"
#include "support/deadline.hpp"
#include "support/log_lines.hpp"
#include "support/exclusive_card.hpp"
#include "support/null_output_port.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace ao = kal::core::audio_output;
using namespace std::chrono_literals;

// The emit callbacks append under the mutex that payload_of takes, so a test may read while a
// playback is still sending. payload_of returns the first payload sent under a name, and an empty
// string when there was none, so an event with an empty payload looks like one never sent.
struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> list;
  std::string payload_of(const std::string& name) {
    std::lock_guard lock(mutex);
    for (const auto& [n, p] : list)
      if (n == name) return p;
    return "";
  }
};

// Reads raw bytes as 32-bit integers in the machine's byte order. Bytes past the last whole sample
// are dropped: 10 bytes give 2 samples. A file that cannot be opened gives an empty vector, which
// the callers' size checks then reject.
std::vector<std::int32_t> s32_samples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int32_t> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST(ExclusivePlay, FlacReachesTheCardBitPerfect) {
  kal::test::TempDir dir;
  kal::test::AlsaConfig config(dir.path(), {}, kal::test::HwPcm{dir.path(), kal::test::KaltestPcm{.paced = true}});
  const ao::ExclusiveEnv env = kal::test::exclusive_card_env(dir.path());
  // These preferences outlive the test, so they are set before the first playback starts and
  // exclusive output is switched off again at the end.
  ao::preference::WASAPI_EXCLUSIVE.store(true);
  ao::preference::SHARED_ONLY.store(false);

  auto services = std::make_shared<kal::core::audio_player::PlaybackServices>();
  services->outputs = std::make_shared<kal::test::ExclusiveCardPort>(env);
  kal::core::audio_player::AudioPlayer player;
  // The samples are compared for equality, so no volume scaling may touch them.
  player.set_volume(100);

  for (const char* bits : {"16", "24"}) {
    SCOPED_TRACE(bits);
    kal::test::AudioFixture f;
    f.sox = true;
    f.codec_args = {"-b", bits};
    f.seconds = 0.5;
    f.name = std::string("exclusive-") + bits + ".flac";
    std::string error;
    const fs::path file = kal::test::make_audio_fixture(f, &error);
    ASSERT_EQ(error, "");
    // The reference is decoded to 32-bit integers for both source depths, the same width as the
    // capture, so one comparison serves 16 and 24 bits.
    const auto expected = kal::test::ffmpeg_s32le(file, &error);
    ASSERT_EQ(error, "");
    // Half a second at 44.1 kHz is 22,050 frames, or 44,100 stereo samples. Without this floor an
    // empty reference would let the comparison pass on nothing.
    ASSERT_GT(expected.size(), 40000u);

    // A fresh list for each depth: payload_of returns the first match, so a list kept from the
    // 16-bit pass would answer for the 24-bit one.
    Events events;
    auto emit = [&events](std::string_view name, std::string payload) {
      std::lock_guard lock(events.mutex);
      events.list.emplace_back(std::string(name), std::move(payload));
    };
    auto started = player.play_file(file.string(), emit, kal::core::audio_player::make_play_thread(services));
    ASSERT_TRUE(started && *started);
    const auto session = player.current_session();
    // The wait is bounded, so a playback that hangs fails the test instead of blocking the run.
    const auto until = std::chrono::steady_clock::now() + kal::test::event_deadline;
    while (session->thread_running.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    ASSERT_FALSE(session->thread_running.load()) << "the playback did not end";

    const std::string pipeline = events.payload_of("playback-pipeline");
    EXPECT_NE(pipeline.find("\"bit_perfect\":true"), std::string::npos) << pipeline;
    EXPECT_NE(pipeline.find("\"output_sample_rate\":44100"), std::string::npos) << pipeline;
    EXPECT_NE(events.payload_of("playback-ended"), "");

    const auto got = s32_samples(kal::test::hw_capture(dir.path(), 0));
    // The capture may run on after the track, so it is only required to be at least as long. The
    // track's samples must match one by one, and whatever follows them must be zero, so a repeated
    // or left-over block fails too.
    ASSERT_GE(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
    for (std::size_t i = expected.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
  }
  player.stop();
  ao::preference::WASAPI_EXCLUSIVE.store(false);
}

// A card that takes nothing for 3 s in the middle of a FLAC track gets the
// whole of it; past the stall limit the playback fails with the stall and
// sends no end.
TEST(ExclusivePlay, ACardThatStallsGetsTheWholeTrackOrFailsPastTheLimit) {
  struct Case {
    const char* what;
    // None stands for the player's default limit.
    std::optional<std::chrono::milliseconds> stall_limit;
  };
  kal::test::TempDir dir;
  const ao::ExclusiveEnv env = kal::test::exclusive_card_env(dir.path());
  ao::preference::WASAPI_EXCLUSIVE.store(true);
  ao::preference::SHARED_ONLY.store(false);
  auto services = std::make_shared<kal::core::audio_player::PlaybackServices>();
  services->outputs = std::make_shared<kal::test::ExclusiveCardPort>(env);
  kal::core::audio_player::AudioPlayer player;
  player.set_volume(100);
  kal::test::LogLines log;

  kal::test::AudioFixture f;
  f.sox = true;
  f.codec_args = {"-b", "16"};
  f.seconds = 3.0;
  f.name = "stalling.flac";
  std::string error;
  const fs::path file = kal::test::make_audio_fixture(f, &error);
  ASSERT_EQ(error, "");
  const auto expected = kal::test::ffmpeg_s32le(file, &error);
  ASSERT_EQ(error, "");
  int n = 0;
  for (const Case& c : {Case{"a 3 s stall", std::nullopt}, Case{"past the limit", 1s}}) {
    SCOPED_TRACE(c.what);
    // Each pass gets its own directory and ALSA configuration, so the capture read below cannot be
    // the one left by the pass before.
    const fs::path here = dir.path() / std::to_string(n++);
    fs::create_directories(here);
    // The stall comes at frame 66,150, which is 1.5 s at 44.1 kHz and half of the 3 s track, so
    // there is music still to play on both sides of it.
    kal::test::AlsaConfig config(
        here, {},
        kal::test::HwPcm{here, kal::test::KaltestPcm{.paced = true, .stall_at = 66'150, .stall_ms = 3000}});
    // The services object is shared by both passes and is changed only once the previous playback
    // has ended. The 3 s stall must fit within the default limit in the first pass and exceeds the
    // 1 s limit in the second.
    services->stall_limit = c.stall_limit.value_or(kal::core::audio_player::default_stall_limit);
    // Drops the earlier pass's lines, so the error looked for below can only come from this
    // playback.
    log.clear();
    Events events;
    auto emit = [&events](std::string_view name, std::string payload) {
      std::lock_guard lock(events.mutex);
      events.list.emplace_back(std::string(name), std::move(payload));
    };
    auto started = player.play_file(file.string(), emit, kal::core::audio_player::make_play_thread(services));
    ASSERT_TRUE(started && *started);
    const auto session = player.current_session();
    const auto until = std::chrono::steady_clock::now() + kal::test::event_deadline;
    while (session->thread_running.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(2ms);
    ASSERT_FALSE(session->thread_running.load()) << "the playback did not end";
    // Checked in both passes, before they part: a stall met on another backend would prove nothing
    // about the exclusive card.
    EXPECT_NE(events.payload_of("playback-pipeline").find("\"backend\":\"ALSA exclusive (hw:)\""),
              std::string::npos);

    // The failed pass stops here. Its track was cut off at the stall, so there is no whole capture
    // to compare.
    if (c.stall_limit) {
      EXPECT_TRUE(
          log.contains("❌ Erreur lecture fichier: AudioOutput: sortie audio bloquée : rien pris depuis 1 s"));
      EXPECT_EQ(events.payload_of("playback-ended"), "");
      continue;
    }
    EXPECT_NE(events.payload_of("playback-ended"), "");
    const auto got = s32_samples(kal::test::hw_capture(here, 0));
    ASSERT_GE(got.size(), expected.size());
    // A block lost or played twice around the stall would shift the samples from about index
    // 132,300 on (66,150 stereo frames) and fail here.
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
  }
  player.stop();
  ao::preference::WASAPI_EXCLUSIVE.store(false);
}

}  // namespace KAL_UNITY_ID
}  // namespace
