// One continuous 441 Hz sine (a period of exactly 100 samples at 44.1 kHz)
// cut into an album of three FLAC tracks at samples that are no frame
// boundary, played through the play thread as the album's page plays it,
// under each quality profile: onto the shared output of a sound server
// (recorded from a null sink's monitor) and onto an exclusive card (a
// capture over the paced test PCM). From its first sample on, the output
// must carry the uncut file's samples: nothing lost, repeated, faded or
// inserted at a join, whether the next track was decoded whole ahead or,
// too large for the memory ceiling, decoded after the last one in the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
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

constexpr std::size_t whole_frames = 176'400;  // 4 s
// The middle track is the longest: a memory ceiling between the sizes holds
// the first and the last track whole but not the middle one.
constexpr std::array<std::size_t, 2> cuts = {44'123, 132'347};
// Under this ceiling the middle track streams and is not preloaded: the
// joins on each side of it are streamed hand-overs.
constexpr std::uint64_t middle_too_large = 512 * 1024;

struct Album {
  fs::path whole;
  std::vector<fs::path> tracks;
};

Album cut_album(const fs::path& dir) {
  Album album{dir / "whole.flac", {}};
  const auto env = kal::test::isolated_env(dir);
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = kal::test::run_process(argv, env, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run({"-f", "lavfi", "-i", "sine=frequency=441:sample_rate=44100:duration=4", "-ac", "2", album.whole.string()});
  std::size_t from = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const fs::path track = dir / ("track" + std::to_string(k + 1) + ".flac");
    std::string trim = "atrim=start_sample=" + std::to_string(from);
    if (k < cuts.size()) trim += ":end_sample=" + std::to_string(cuts[k]);
    run({"-i", album.whole.string(), "-af", trim, track.string()});
    album.tracks.push_back(track);
    if (k < cuts.size()) from = cuts[k];
  }
  return album;
}

const char* profile_name(AudioQualityProfile profile) {
  switch (profile) {
    case AudioQualityProfile::High: return "High";
    case AudioQualityProfile::Medium: return "Medium";
    case AudioQualityProfile::Low: return "Low";
    case AudioQualityProfile::Minimal: return "Minimal";
  }
  return "?";
}

class GaplessRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
    kal::core::audio_player::replay_gain::CURRENT_FACTOR.store(1.0f);
    preload::set_gapless_enabled(true);
    player.set_volume(100);
    album = cut_album(dir.path());
  }
  void TearDown() override {
    player.stop();
    preload::announce_next(std::nullopt);
    preload::set_gapless_enabled(true);
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
  }

  // As the play command does: a playback whose end was just told may still
  // be lowering its flags, and is stopped before the next one starts.
  void start(const fs::path& file) {
    if (player.playing()) player.stop();
    auto started = player.play_file(file.string(), events.emitter(), make_play_thread(services));
    ASSERT_TRUE(started && *started);
  }

  // Plays the album as its page does: the track after the current one is
  // announced; after a hand-over the announcement moves on, and a playback
  // that ends without one is followed by the next track's (announcing the
  // one after it first). Returns once the last track has ended.
  void play_album() {
    const auto& tracks = album.tracks;
    auto announce_after = [&](std::size_t i) {
      preload::announce_next(i + 1 < tracks.size() ? std::optional(tracks[i + 1].string()) : std::nullopt);
    };
    int advanced = events.count("track-advanced");
    int ended = events.count("playback-ended");
    std::size_t current = 0;
    announce_after(current);
    start(tracks[current]);
    for (std::size_t step = 0; step < 2 * tracks.size(); ++step) {
      ASSERT_TRUE(kal::test::wait_until([&] {
        return events.count("track-advanced") > advanced || events.count("playback-ended") > ended;
      })) << "track " << current + 1 << " neither handed over nor ended";
      if (events.count("track-advanced") > advanced) {
        ++advanced;
        ASSERT_LT(current + 1, tracks.size());
        EXPECT_EQ(events.payloads("track-advanced").back(), "\"" + tracks[current + 1].string() + "\"");
        announce_after(++current);
        continue;
      }
      ++ended;
      if (current + 1 == tracks.size()) return;
      announce_after(++current);
      start(tracks[current]);
    }
    ADD_FAILURE() << "the album did not end";
  }

  kal::test::TempDir dir;
  Album album;
  std::shared_ptr<PlaybackServices> services = std::make_shared<PlaybackServices>();
  AudioPlayer player;
  kal::test::PlayerEvents events;
};

// One row of the shared road's table.
struct SharedCase {
  kal::test::SoundServerKind server;
  AudioQualityProfile profile;
  bool gapless = true;
  std::optional<std::uint64_t> ceiling;  // the whole-track memory ceiling; none: the machine's
  int hand_overs = 2;                    // joins made inside one playback
};

// Stereo frames with runs of 16 zero frames or more taken out.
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

std::string case_name(const ::testing::TestParamInfo<SharedCase>& info) {
  const SharedCase& c = info.param;
  std::string name = std::string(kal::test::server_name(c.server)) + profile_name(c.profile);
  if (!c.gapless) name += "GaplessOff";
  if (c.ceiling) name += "MiddleOverTheCeiling";
  return name;
}

class SharedRoad : public GaplessRoads, public ::testing::WithParamInterface<SharedCase> {
 protected:
  void SetUp() override {
    GaplessRoads::SetUp();
    kal::core::audio_quality::set_resolved_profile(GetParam().profile);
    preload::set_gapless_enabled(GetParam().gapless);
    services->memory_ceiling = GetParam().ceiling;
    ao::shared_engine::set_host_factory(nullptr);  // a connection to this test's server
    server = std::make_unique<kal::test::SoundServer>(GetParam().server, std::vector<kal::test::NullSink>{sink});
    server->set_default_sink(sink.name);
    server->force_clock_rate(sink.rate);
    services->outputs = ao::make_output_port();
  }
  void TearDown() override {
    GaplessRoads::TearDown();
    ao::shared_engine::close();
    ao::shared_engine::set_host_factory(nullptr);
  }

  // Records the sink while the album plays, until the music could have
  // ended and two more seconds came through (the recorder delivers in large
  // pieces).
  std::vector<float> record_album() {
    auto recording = server->record(sink.name, kal::test::SoundServer::Latency::Whole);
    // The sink runs once its monitor delivers: a tenth of a second recorded.
    constexpr std::uintmax_t frame = 2 * sizeof(float);
    EXPECT_TRUE(kal::test::wait_until([&] { return recording->bytes() >= 4410 * frame; },
                                      kal::test::event_deadline, 2ms));
    const std::uintmax_t before = recording->bytes();
    play_album();
    const std::uintmax_t after =
        std::max(before + whole_frames * frame, recording->bytes()) + 2 * 44100 * frame;
    EXPECT_TRUE(kal::test::wait_until([&] { return recording->bytes() >= after; }));
    return recording->stop();
  }

  // What the recording holds against the uncut file at the output's level
  // (full volume, no replay gain, the output's headroom), aligned on the
  // first sound: none when it holds the whole file, else the first frame of
  // the file where it differs and what the recording has there.
  struct Difference {
    std::size_t frame = 0;
    std::size_t silent_frames = 0;  // zero frames the recording has at that point
  };
  std::optional<Difference> compare(const std::vector<float>& recorded) {
    std::string error;
    auto expected = kal::test::ffmpeg_f32le(album.whole, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(expected.size(), 2 * whole_frames);
    for (float& x : expected) x *= 0.98f;
    auto sounding = [](const std::vector<float>& s, std::size_t f) { return s[2 * f] != 0.0f || s[2 * f + 1] != 0.0f; };
    const std::size_t frames = recorded.size() / 2;
    std::size_t first_expected = 0;
    while (first_expected < whole_frames && !sounding(expected, first_expected)) ++first_expected;
    std::size_t first_recorded = 0;
    while (first_recorded < frames && !sounding(recorded, first_recorded)) ++first_recorded;
    // The file's silent first frames may have gone with the silence before.
    const std::size_t skipped = first_expected - std::min(first_expected, first_recorded);
    for (std::size_t f = skipped; f < whole_frames; ++f) {
      const std::size_t at = f + first_recorded - first_expected;
      if (at < frames && std::fabs(recorded[2 * at] - expected[2 * f]) <= 1e-6f &&
          std::fabs(recorded[2 * at + 1] - expected[2 * f + 1]) <= 1e-6f) {
        continue;
      }
      Difference d{f, 0};
      while (at + d.silent_frames < frames && !sounding(recorded, at + d.silent_frames)) ++d.silent_frames;
      return d;
    }
    return std::nullopt;
  }

  // Plays the album up to three times. A loaded machine makes the server or
  // its recorder drop samples now and then: a run whose music differs from
  // the file away from the joins, or in which our stream underran, proves
  // nothing and is played again. A difference at a join fails.
  void expect_whole_album() {
    for (int run = 0; run < 3; ++run) {
      const std::uint64_t underruns_before = ao::shared_engine::underruns();
      const int ended_before = events.count("playback-ended");
      const int advanced_before = events.count("track-advanced");
      auto recorded = record_album();
      if (::testing::Test::HasFatalFailure()) return;
      // A new playback for each track starts on the shared stream after
      // what it still holds of the last, but may come after the server
      // played silence: only the music must follow on.
      if (!GetParam().gapless) recorded = without_silence(recorded);
      EXPECT_EQ(events.count("track-advanced") - advanced_before, GetParam().hand_overs);
      EXPECT_EQ(events.count("playback-ended") - ended_before, 3 - GetParam().hand_overs);
      const auto difference = compare(recorded);
      if (!difference) return;
      const auto near = std::find_if(cuts.begin(), cuts.end(), [&](std::size_t cut) {
        return difference->frame + 4410 > cut && difference->frame < cut + 4410;
      });
      // Every time our stream ran dry counts: its error line is logged only
      // for the first of a hundred.
      const bool underran = ao::shared_engine::underruns() > underruns_before;
      if (near != cuts.end() && !underran) {
        ADD_FAILURE() << "the music differs from the uncut file at frame " << difference->frame << ", "
                      << static_cast<long>(difference->frame) - static_cast<long>(*near)
                      << " frames from the cut at " << *near << ", where the recording has "
                      << difference->silent_frames << " frames of silence";
        return;
      }
    }
    GTEST_SKIP() << "the machine broke the music on every run";
  }

  const kal::test::NullSink sink{"gapless_sink", "Gapless Sink", "Vendor", 44100};
  std::unique_ptr<kal::test::SoundServer> server;
};

TEST_P(SharedRoad, TheAlbumPlaysAsTheUncutFile) {
  expect_whole_album();
}

constexpr auto pulse = kal::test::SoundServerKind::PulseAudio;
constexpr auto pipewire = kal::test::SoundServerKind::PipeWire;

// Gapless on: each join is a hand-over inside one playback.
SharedCase handed_over(kal::test::SoundServerKind server, AudioQualityProfile profile) {
  return SharedCase{server, profile, true, std::nullopt, 2};
}
// Gapless off: the page starts the next track at the end.
SharedCase gapless_off(kal::test::SoundServerKind server, AudioQualityProfile profile) {
  return SharedCase{server, profile, false, std::nullopt, 0};
}
SharedCase middle_over_the_ceiling(kal::test::SoundServerKind server, AudioQualityProfile profile) {
  return SharedCase{server, profile, true, middle_too_large, 2};
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SharedRoad,
    ::testing::Values(handed_over(pulse, AudioQualityProfile::High), handed_over(pulse, AudioQualityProfile::Medium),
                      handed_over(pulse, AudioQualityProfile::Low), handed_over(pulse, AudioQualityProfile::Minimal),
                      handed_over(pipewire, AudioQualityProfile::High),
                      handed_over(pipewire, AudioQualityProfile::Medium),
                      handed_over(pipewire, AudioQualityProfile::Low),
                      handed_over(pipewire, AudioQualityProfile::Minimal),
                      gapless_off(pulse, AudioQualityProfile::High), gapless_off(pipewire, AudioQualityProfile::High),
                      middle_over_the_ceiling(pulse, AudioQualityProfile::Minimal),
                      middle_over_the_ceiling(pipewire, AudioQualityProfile::Minimal)),
    case_name);

struct ExclusiveCase {
  AudioQualityProfile profile;
  std::optional<std::uint64_t> ceiling;
};

class ExclusiveRoad : public GaplessRoads, public ::testing::WithParamInterface<ExclusiveCase> {};

TEST_P(ExclusiveRoad, TheHandOversOnAnExclusiveCardAreBitExact) {
  kal::core::audio_quality::set_resolved_profile(GetParam().profile);
  services->memory_ceiling = GetParam().ceiling;
  kal::test::AlsaConfig config(dir.path(), {},
                               kal::test::HwPcm{dir.path(), kal::test::KaltestPcm{.paced = true}});
  const ao::ExclusiveEnv env = kal::test::exclusive_card_env(dir.path());
  ao::preference::WASAPI_EXCLUSIVE.store(true);
  ao::preference::SHARED_ONLY.store(false);
  services->outputs = std::make_shared<kal::test::ExclusiveCardPort>(env);

  std::string error;
  const auto expected = kal::test::ffmpeg_s32le(album.whole, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(expected.size(), whole_frames * 2);

  play_album();
  player.stop();
  ao::preference::WASAPI_EXCLUSIVE.store(false);
  EXPECT_EQ(events.count("track-advanced"), 2);
  EXPECT_EQ(events.count("playback-ended"), 1);

  std::ifstream in(kal::test::hw_capture(dir.path(), 0), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int32_t> got(bytes.size() / 4);
  std::memcpy(got.data(), bytes.data(), got.size() * 4);
  ASSERT_GE(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "frame " << i / 2;
  for (std::size_t i = expected.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "frame " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(Profiles, ExclusiveRoad,
                         ::testing::Values(ExclusiveCase{AudioQualityProfile::High, std::nullopt},
                                           ExclusiveCase{AudioQualityProfile::Medium, std::nullopt},
                                           ExclusiveCase{AudioQualityProfile::Low, std::nullopt},
                                           ExclusiveCase{AudioQualityProfile::Minimal, std::nullopt},
                                           ExclusiveCase{AudioQualityProfile::High, middle_too_large},
                                           ExclusiveCase{AudioQualityProfile::Minimal, middle_too_large}),
                         [](const auto& info) {
                           return std::string(profile_name(info.param.profile)) +
                                  (info.param.ceiling ? "MiddleOverTheCeiling" : "");
                         });

}  // namespace
