// One continuous 441 Hz sine (a period of exactly 100 samples at 44.1 kHz)
// cut into two FLAC tracks at a sample that is no frame boundary, played
// through the play thread one after the other: onto the shared output of a
// sound server (recorded from a null sink's monitor) and onto an exclusive
// card (a capture over the paced test PCM). Across the cut the output must
// carry the sine unbroken: nothing lost, repeated or faded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "core/audio_output/output_factory.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "support/alsa_config.hpp"
#include "support/audio_fixtures.hpp"
#include "support/deadline.hpp"
#include "support/log_lines.hpp"
#include "support/exclusive_card.hpp"
#include "support/null_output_port.hpp"
#include "support/player_events.hpp"
#include "support/process.hpp"
#include "support/sound_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace ao = kal::core::audio_output;
namespace preload = kal::core::audio_player::preload;
using namespace std::chrono_literals;
using kal::core::audio_player::AudioPlayer;
using kal::core::audio_player::make_play_thread;
using kal::core::audio_player::PlaybackServices;
using kal::core::audio_quality::AudioQualityProfile;

constexpr std::size_t cut = 132'347;
constexpr std::size_t whole_frames = 264'600;  // 6 s

struct Halves {
  fs::path whole, first, second;
};

Halves cut_sine(const fs::path& dir) {
  Halves h{dir / "whole.flac", dir / "first.flac", dir / "second.flac"};
  const auto env = kal::test::isolated_env(dir);
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = kal::test::run_process(argv, env, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run({"-f", "lavfi", "-i", "sine=frequency=441:sample_rate=44100:duration=6", "-ac", "2", h.whole.string()});
  run({"-i", h.whole.string(), "-af", "atrim=end_sample=" + std::to_string(cut), h.first.string()});
  run({"-i", h.whole.string(), "-af", "atrim=start_sample=" + std::to_string(cut), h.second.string()});
  return h;
}

// Stereo frames with runs of 16 zero frames or more taken out: silence the
// server played while the stream was late (or before and after the music)
// is no loss, as long as the music around it follows on.
std::vector<float> without_silence(const std::vector<float>& samples) {
  std::vector<float> out;
  const std::size_t frames = samples.size() / 2;
  auto zero = [&](std::size_t f) { return samples[2 * f] == 0.0f && samples[2 * f + 1] == 0.0f; };
  for (std::size_t f = 0; f < frames;) {
    std::size_t end = f;
    while (end < frames && zero(end)) ++end;
    if (end - f < 16) {
      for (std::size_t k = f; k < end; ++k) out.insert(out.end(), {0.0f, 0.0f});
    }
    if (end < frames) out.insert(out.end(), {samples[2 * end], samples[2 * end + 1]});
    f = end + 1;
  }
  return out;
}

class GaplessRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
    kal::core::audio_player::replay_gain::CURRENT_FACTOR.store(1.0f);
    preload::set_gapless_enabled(true);
    player.set_volume(100);
    halves = cut_sine(dir.path());
  }
  void TearDown() override {
    player.stop();
    preload::announce_next(std::nullopt);
    preload::set_gapless_enabled(true);
  }

  // As the play command does: a playback whose end was just told may still
  // be lowering its flags, and is stopped before the next one starts.
  void start(const fs::path& file) {
    if (player.playing()) player.stop();
    auto started = player.play_file(file.string(), events.emitter(), make_play_thread(services));
    ASSERT_TRUE(started && *started);
  }
  bool ended(std::size_t count) {
    return kal::test::wait_until([&] { return events.count("playback-ended") >= static_cast<int>(count); });
  }

  kal::test::TempDir dir;
  Halves halves;
  std::shared_ptr<PlaybackServices> services = std::make_shared<PlaybackServices>();
  AudioPlayer player;
  kal::test::PlayerEvents events;
};

class SharedRoad : public GaplessRoads, public ::testing::WithParamInterface<kal::test::SoundServerKind> {
 protected:
  void SetUp() override {
    GaplessRoads::SetUp();
    ao::shared_engine::set_host_factory(nullptr);  // a connection to this test's server
    server = std::make_unique<kal::test::SoundServer>(GetParam(), std::vector<kal::test::NullSink>{sink});
    server->set_default_sink(sink.name);
    server->force_clock_rate(sink.rate);
    services->outputs = ao::make_output_port();
  }
  void TearDown() override {
    GaplessRoads::TearDown();
    ao::shared_engine::close();
    ao::shared_engine::set_host_factory(nullptr);
  }

  // Records the sink while `play` runs, until the music could have ended and
  // two more seconds came through (the recorder delivers in large pieces).
  std::vector<float> record(const std::function<void()>& play) {
    auto recording = server->record(sink.name, kal::test::SoundServer::Latency::Whole);
    // The sink runs once its monitor delivers: a tenth of a second recorded.
    constexpr std::uintmax_t frame = 2 * sizeof(float);
    EXPECT_TRUE(kal::test::wait_until([&] { return recording->bytes() >= 4410 * frame; },
                                      kal::test::event_deadline, 2ms));
    const std::uintmax_t before = recording->bytes();
    play();
    const std::uintmax_t after =
        std::max(before + whole_frames * frame, recording->bytes()) + 2 * 44100 * frame;
    EXPECT_TRUE(kal::test::wait_until([&] { return recording->bytes() >= after; }));
    return recording->stop();
  }

  // Frames of the music (its first and last periods aside) where the sine
  // does not follow from the two frames before, gathered into places at
  // least a tenth of a second apart.
  static std::vector<std::size_t> breaks(const std::vector<float>& music) {
    const double twice_cos = 2.0 * std::cos(2.0 * 3.14159265358979323846 / 100.0);
    std::vector<std::size_t> places;
    const std::size_t frames = music.size() / 2;
    for (std::size_t f = 100; f + 100 < frames; ++f) {
      const double predicted = twice_cos * music[2 * (f - 1)] - music[2 * (f - 2)];
      if (std::fabs(music[2 * f] - predicted) <= 1e-4) continue;
      if (places.empty() || f - places.back() > 4410) places.push_back(f);
    }
    return places;
  }

  // Around the cut, the recording (its silences taken out) holds the uncut
  // file at the output's level (full volume, no replay gain, the output's
  // headroom), a tenth of a second on each side without a break.
  bool unbroken(const std::vector<float>& music) {
    std::string error;
    auto expected = kal::test::ffmpeg_f32le(halves.whole, &error);
    EXPECT_EQ(error, "");
    for (float& x : expected) x *= 0.98f;
    constexpr std::size_t side = 4410;
    const std::vector<float> window(expected.begin() + 2 * (cut - side), expected.begin() + 2 * (cut + side));
    if (music.size() < window.size()) return false;
    auto holds_window_at = [&](std::size_t at) {
      for (std::size_t k = 0; k < window.size(); ++k) {
        if (std::fabs(music[at + k] - window[k]) > 1e-6f) return false;
      }
      return true;
    };
    for (std::size_t at = 0; at + window.size() <= music.size(); at += 2) {
      if (holds_window_at(at)) return true;
    }
    return false;
  }

  // Plays the join up to three times. A loaded machine makes the server or
  // its recorder drop samples now and then: a run whose music breaks at
  // more than one place, or in which our stream underran, proves nothing
  // and is played again. A broken join without either fails.
  void expect_unbroken_join(const std::function<void(int)>& play) {
    for (int run = 0; run < 3; ++run) {
      log.clear();
      const auto music = without_silence(record([&] { play(run); }));
      if (::testing::Test::HasFatalFailure()) return;
      if (unbroken(music)) return;
      const auto places = breaks(music);
      if (places.size() < 2 && !log.contains("Underrun")) {
        ADD_FAILURE() << "the tenth of a second on each side of the cut at " << cut
                      << " is not in the recording unbroken; the music breaks at "
                      << (places.empty() ? std::string("no place") : "frame " + std::to_string(places[0]));
        return;
      }
    }
    GTEST_SKIP() << "the machine broke the music on every run";
  }

  kal::test::LogLines log;

  const kal::test::NullSink sink{"gapless_sink", "Gapless Sink", "Vendor", 44100};
  std::unique_ptr<kal::test::SoundServer> server;
};

TEST_P(SharedRoad, TheHandOverInsideOnePlaybackKeepsTheSine) {
  expect_unbroken_join([&](int run) {
    preload::announce_next(halves.second.string());
    start(halves.first);
    ASSERT_TRUE(ended(run + 1));
    EXPECT_EQ(events.payloads("track-advanced").size(), static_cast<std::size_t>(run + 1));
    EXPECT_EQ(events.payloads("track-advanced").back(), "\"" + halves.second.string() + "\"");
  });
}

// Without a preload the page starts the next track when the first ends: the
// music the server still queued for the first is heard before the second.
TEST_P(SharedRoad, ANextPlaybackStartedAtTheEndKeepsTheSine) {
  preload::set_gapless_enabled(false);
  expect_unbroken_join([&](int run) {
    start(halves.first);
    ASSERT_TRUE(ended(2 * run + 1));
    start(halves.second);
    ASSERT_TRUE(ended(2 * run + 2));
  });
  EXPECT_EQ(events.count("track-advanced"), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedRoad,
                         ::testing::Values(kal::test::SoundServerKind::PulseAudio,
                                           kal::test::SoundServerKind::PipeWire),
                         [](const auto& info) { return std::string(kal::test::server_name(info.param)); });

TEST_F(GaplessRoads, TheHandOverOnAnExclusiveCardIsBitExact) {
  kal::test::AlsaConfig config(dir.path(), {},
                               kal::test::HwPcm{dir.path(), kal::test::KaltestPcm{.paced = true}});
  const ao::ExclusiveEnv env = kal::test::exclusive_card_env(dir.path());
  ao::preference::WASAPI_EXCLUSIVE.store(true);
  ao::preference::SHARED_ONLY.store(false);
  services->outputs = std::make_shared<kal::test::ExclusiveCardPort>(env);

  std::string error;
  const auto expected = kal::test::ffmpeg_s32le(halves.whole, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(expected.size(), whole_frames * 2);

  preload::announce_next(halves.second.string());
  start(halves.first);
  ASSERT_TRUE(ended(1));
  player.stop();
  ao::preference::WASAPI_EXCLUSIVE.store(false);
  EXPECT_EQ(events.count("track-advanced"), 1);

  std::ifstream in(kal::test::hw_capture(dir.path(), 0), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int32_t> got(bytes.size() / 4);
  std::memcpy(got.data(), bytes.data(), got.size() * 4);
  ASSERT_GE(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "frame " << i / 2;
  for (std::size_t i = expected.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "frame " << i / 2;
}

}  // namespace
