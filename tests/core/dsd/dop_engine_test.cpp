// The DoP engine through play_track on a capture PCM: a `type file` PCM
// (its file named by rate, rewritten at each opening) over a PulseAudio
// null sink that paces it. The tracks are pseudo-random DSD in which no
// frame is DoP silence, so the capture without its silence frames must be
// the payload exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/dsd/dop_engine.hpp"
#include "core/dsd/dop_render.hpp"
#include "support/alsa_config.hpp"
#include "support/deadline.hpp"
#include "support/dop_capture.hpp"
#include "support/dsd_writer.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sound_server.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dop = kal::core::dsd::dop_engine;
using namespace std::chrono_literals;
using kal::core::audio_output::Cell;
using kal::core::audio_output::make_cell;
using kal::core::audio_player::PlaybackSession;
using kal::test::Capture;
using kal::test::payload_of;
using kal::test::random_audio;
using kal::test::read_capture;
using kal::test::wait_until;
using Audio = kal::test::DsdChannels;
using Words = kal::test::DopWords;

constexpr std::uint32_t dsd64 = 2'822'400;
constexpr std::uint32_t dsd128 = 5'644'800;
constexpr const char* pcm_name = "kal_dop_capture";
constexpr const char* device_key = "DoP capture (test)";

Words concat(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lines of the log holding `part`.
std::size_t count_lines(const kal::test::LogLines& log, std::string_view part) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.find(part) != std::string::npos;
  return n;
}

bool engine_open() {
  std::lock_guard lock(dop::ENGINE.mutex);
  return dop::ENGINE.engine.has_value();
}

std::uint32_t engine_rate() {
  std::lock_guard lock(dop::ENGINE.mutex);
  return dop::ENGINE.engine ? dop::ENGINE.engine->carrier_rate() : 0;
}

// The waits for the renderer (to take a flush, to play out a track's end)
// stretched, so a loaded machine does not turn a wait into a drop.
dop::DopTimings patient() {
  dop::DopTimings t;
  t.track_pause = 30s;
  t.flush_wait = 30s;
  t.drain_wait = 30s;
  return t;
}

// Short warm-up and watchdog for the tests that are not about them.
dop::DopTimings quick() {
  dop::DopTimings t = patient();
  t.warm_up_seconds = 0.05;
  t.watchdog = 200ms;
  return t;
}

class DopEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new kal::test::SoundServer(kal::test::SoundServerKind::PulseAudio,
                                         {kal::test::NullSink{"dop_sink", "DoP sink", "Kal"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    alsa_ = std::make_unique<kal::test::AlsaConfig>(
        dir_.path(), std::vector<kal::test::FilePcm>{{pcm_name, dir_.path() / "dop-%r.raw", std::nullopt, "dop_sink"}});
  }
  void TearDown() override {
    dop::teardown_engine();
    alsa_.reset();
  }

  fs::path capture_file(std::uint32_t carrier) const { return dir_.path() / fmt::format("dop-{}.raw", carrier); }

  enum class Container { Dsf1, Dsf8, Dff };
  fs::path write_track(const Audio& audio, std::uint32_t rate, Container container = Container::Dsf1,
                       const std::string& name = "a") {
    const bool dff = container == Container::Dff;
    const fs::path file = dir_.path() / (name + (dff ? ".dff" : ".dsf"));
    kal::test::write_bytes(file, dff ? kal::test::make_dff_of(audio, rate)
                                     : kal::test::make_dsf_of(audio, rate, container == Container::Dsf8 ? 8 : 1));
    return file;
  }

  struct Playing {
    dop::PlayedTrack played;
    std::shared_ptr<PlaybackSession> session;
    std::uint32_t carrier = 0;
    std::uint64_t frames = 0;  // the track's whole length in frames
  };
  // play_track on the capture PCM, as the DoP playback thread calls it.
  Playing play(const fs::path& file, const dop::DopTimings& timings, Cell<bool> paused = make_cell(false)) {
    auto reader = kal::core::dsd::open_container(file);
    EXPECT_TRUE(reader) << file;
    Playing playing;
    playing.carrier = (*reader)->sample_rate() / 16;
    playing.frames = static_cast<std::uint64_t>((*reader)->duration_seconds() * (*reader)->sample_rate()) / 16;
    playing.session = std::make_shared<PlaybackSession>(file.string(), (*reader)->duration_seconds());
    const auto channels = (*reader)->channel_count();
    auto played = dop::play_track(device_key, dop::CibleDop{pcm_name, nullptr}, std::move(paused), playing.carrier,
                                  channels, std::move(*reader), playing.session, timings);
    EXPECT_TRUE(played) << (played ? "" : played.error());
    if (played) playing.played = std::move(*played);
    return playing;
  }
  // Until the decoder is done and `frames` were played.
  static bool played_to(const Playing& playing, std::uint64_t frames) {
    const auto& handle = playing.played.handle;
    return wait_until([&] { return handle.track_finished->load() && handle.frames_played->load() >= frames; },
                      kal::test::event_deadline, 2ms);
  }
  // Where the DoP playback thread counts a track as ended: a quarter second early.
  static std::uint64_t end_target(const Playing& playing) { return playing.frames - playing.carrier / 4; }

  kal::test::TempDir dir_;
  kal::test::LogLines log_;
  std::unique_ptr<kal::test::AlsaConfig> alsa_;
  static inline kal::test::SoundServer* server_ = nullptr;
};

TEST_F(DopEngineTest, PayloadArrivesExactlyFromEveryContainer) {
  struct Case {
    const char* what;
    Container container;
  };
  // 0.4 s per channel: not a whole number of DSF blocks, so the last one is padded.
  const Audio audio = random_audio(141'120, 2, 7);
  for (const Case& c : {Case{"DSF 1 bit", Container::Dsf1}, Case{"DSF 8 bits", Container::Dsf8},
                        Case{"DSDIFF", Container::Dff}}) {
    SCOPED_TRACE(c.what);
    const auto playing = play(write_track(audio, dsd64, c.container), patient());
    EXPECT_TRUE(playing.played.new_engine);
    ASSERT_TRUE(played_to(playing, playing.frames));
    EXPECT_TRUE(playing.played.handle.warmed_up->load());
    dop::end_track(false);
    dop::teardown_engine();

    const Capture capture = read_capture(capture_file(176'400), 2);
    EXPECT_EQ(capture.fault, "");
    EXPECT_EQ(capture.frames % 2048, 0u) << "whole blocks, each starting with 0x05";
    EXPECT_GE(capture.leading_silence, 4096u + 441'000u) << "pre-roll, then the warm-up";
    EXPECT_EQ(capture.leading_silence % 2048, 0u);
    EXPECT_TRUE(capture.payload == payload_of(audio)) << capture.payload.size() << " words";
  }
  EXPECT_EQ(count_lines(log_, "🎚️  Stream ALSA DoP ouvert : kal_dop_capture @ 176400 Hz / 2 ch (S32_LE, moteur persistant)"), 3u);
  EXPECT_EQ(count_lines(log_, "⏹  ALSA DoP : stream fermé (kal_dop_capture)"), 3u);
}

// The second track reuses the open device; the first one's last quarter
// second, still in the ring when it counts as ended, is heard before it.
// The first track's watchdog fires while the second plays and does nothing.
TEST_F(DopEngineTest, TwoTracksInARowShareOneOpening) {
  const Audio first = random_audio(176'400, 2, 1);   // 0.5 s
  const Audio second = random_audio(705'600, 2, 2);  // 2 s, longer than the watchdog
  const fs::path first_file = write_track(first, dsd64, Container::Dsf1, "first");
  const fs::path second_file = write_track(second, dsd64, Container::Dsf1, "second");
  dop::DopTimings timings = quick();
  timings.watchdog = 1s;  // well past the step from one track to the next
  auto a = play(first_file, timings);
  ASSERT_TRUE(played_to(a, end_target(a)));
  dop::end_track(false);

  auto b = play(second_file, timings);
  EXPECT_FALSE(b.played.new_engine);
  ASSERT_TRUE(played_to(b, b.frames));
  EXPECT_TRUE(engine_open()) << "closed by the first track's watchdog";
  dop::end_track(false);
  dop::teardown_engine();

  const Capture capture = read_capture(capture_file(176'400), 2);
  EXPECT_EQ(capture.fault, "");
  EXPECT_TRUE(capture.payload == concat(payload_of(first), payload_of(second))) << capture.payload.size() << " words";
  EXPECT_EQ(count_lines(log_, "🎚️  Stream ALSA DoP ouvert"), 1u);
  EXPECT_EQ(count_lines(log_, "💤"), 0u);
}

// A DSD128 track after a DSD64 one closes the engine, which first plays out
// the end of the DSD64 track, and opens a new one at 352.8 kHz. The DSD64
// track's watchdog, armed before, leaves the new engine alone.
TEST_F(DopEngineTest, AnotherCarrierRateOpensANewEngine) {
  const Audio first = random_audio(176'400, 2, 3);     // 0.5 s of DSD64
  const Audio second = random_audio(1'411'200, 2, 4);  // 2 s of DSD128, longer than the watchdog
  const fs::path first_file = write_track(first, dsd64, Container::Dsf1, "first");
  const fs::path second_file = write_track(second, dsd128, Container::Dff, "second");
  dop::DopTimings timings = quick();
  timings.watchdog = 1s;  // well past the step from one track to the next
  auto a = play(first_file, timings);
  ASSERT_TRUE(played_to(a, end_target(a)));
  dop::end_track(false);

  auto b = play(second_file, timings);
  EXPECT_TRUE(b.played.new_engine);
  EXPECT_EQ(count_lines(log_, "⏹  Moteur DoP arrêté (stream fermé)"), 1u);
  EXPECT_EQ(engine_rate(), 352'800u);
  ASSERT_TRUE(played_to(b, b.frames));
  EXPECT_TRUE(engine_open());
  EXPECT_EQ(count_lines(log_, "💤"), 0u);
  dop::end_track(false);
  dop::teardown_engine();

  const Capture before = read_capture(capture_file(176'400), 2);
  EXPECT_EQ(before.fault, "");
  EXPECT_TRUE(before.payload == payload_of(first)) << before.payload.size() << " words";
  const Capture after = read_capture(capture_file(352'800), 2);
  EXPECT_EQ(after.fault, "");
  EXPECT_TRUE(after.payload == payload_of(second)) << after.payload.size() << " words";
  EXPECT_EQ(count_lines(log_, "🎚️  Stream ALSA DoP ouvert : kal_dop_capture @ 352800 Hz / 2 ch"), 1u);
}

TEST_F(DopEngineTest, WatchdogClosesAnIdleEngine) {
  auto a = play(write_track(random_audio(35'280, 2, 5), dsd64), quick());
  ASSERT_TRUE(played_to(a, a.frames));
  dop::end_track(false);
  ASSERT_TRUE(wait_until([] { return !engine_open(); }));
  EXPECT_TRUE(log_.wait_for("💤 Moteur DoP inactif 5 s → fermeture (DAC libéré)", kal::test::event_deadline));
  EXPECT_TRUE(log_.wait_for("⏹  Moteur DoP arrêté (stream fermé)", kal::test::event_deadline));

  // Without an engine neither does anything.
  const std::size_t lines = log_.lines().size();
  dop::teardown_engine();
  dop::end_track(false);
  dop::end_track(true);
  EXPECT_FALSE(engine_open());
  EXPECT_EQ(log_.lines().size(), lines);
}

// The watchdog at its real length.
TEST_F(DopEngineTest, WatchdogClosesAfterFiveSeconds) {
  dop::DopTimings timings = patient();
  timings.warm_up_seconds = 0.05;
  auto a = play(write_track(random_audio(35'280, 2, 6), dsd64), timings);
  ASSERT_TRUE(played_to(a, a.frames));
  dop::end_track(false);
  EXPECT_TRUE(engine_open());
  ASSERT_TRUE(wait_until([] { return !engine_open(); }));
  EXPECT_EQ(count_lines(log_, "💤 Moteur DoP inactif 5 s → fermeture (DAC libéré)"), 1u);
}

// A seek while paused (the whole file is already in the ring and its decoder
// at the end): the position jumps to the start of the DSF block that holds
// the target, and the music resumes from there.
TEST_F(DopEngineTest, SeekResumesAtTheBlockOfTheTarget) {
  const Audio audio = random_audio(705'600, 2, 8);  // 2 s
  auto paused = make_cell(true);
  auto a = play(write_track(audio, dsd64), quick(), paused);
  ASSERT_TRUE(wait_until([&] { return a.played.handle.track_finished->load(); })) << "whole file in the ring";
  a.session->request_seek(1.0);
  // Block 86 of 4096 bytes per channel begins at 0.99863 s: frame 176,128.
  ASSERT_TRUE(wait_until([&] {
    return a.played.handle.frames_played->load() > 0 && !a.session->seek_pending() &&
           a.played.handle.track_finished->load();
  }));
  EXPECT_EQ(a.played.handle.frames_played->load(), 176'128u);
  paused->store(false);
  ASSERT_TRUE(played_to(a, a.frames));
  dop::end_track(false);
  dop::teardown_engine();

  const Capture capture = read_capture(capture_file(176'400), 2);
  EXPECT_EQ(capture.fault, "");
  EXPECT_TRUE(capture.payload == payload_of(audio, 176'128)) << capture.payload.size() << " words";
}

// The failures on a "kaltest" PCM behind hw:3,0 that takes only S32_LE at
// the DSD64 carrier rate: busy for its first opens, or writes that fail once
// the device is open.
class DopFailureTest : public ::testing::Test {
 protected:
  static constexpr const char* hw_id = "hw:3,0";
  void use(kal::test::KaltestPcm settings) {
    settings.formats = "S32_LE";
    settings.rate_min = settings.rate_max = 176'400;
    settings.busy_file = dir_.path() / "busy";
    alsa_.reset();
    alsa_ = std::make_unique<kal::test::AlsaConfig>(dir_.path(), std::vector<kal::test::FilePcm>{},
                                                    kal::test::HwPcm{dir_.path(), settings});
  }
  void TearDown() override {
    dop::teardown_engine();
    alsa_.reset();
  }
  kal::Result<dop::PlayedTrack> play(const dop::DopTimings& timings) {
    const fs::path file = dir_.path() / "a.dsf";
    kal::test::write_bytes(file, kal::test::make_dsf_of(random_audio(176'400, 2, 9), dsd64));
    auto reader = kal::core::dsd::open_container(file);
    EXPECT_TRUE(reader);
    auto session = std::make_shared<PlaybackSession>(file.string(), (*reader)->duration_seconds());
    return dop::play_track(device_key, dop::CibleDop{hw_id, nullptr}, make_cell(false), 176'400, 2, std::move(*reader),
                           session, timings);
  }

  kal::test::TempDir dir_;
  kal::test::LogLines log_;
  std::unique_ptr<kal::test::AlsaConfig> alsa_;
};

TEST_F(DopFailureTest, ABusyDeviceIsWaitedForThenGivenUp) {
  const std::string busy = "ALSA function 'snd_pcm_open' failed with error 'Device or resource busy (16)'";
  dop::DopTimings timings = quick();
  timings.busy_attempts = 3;
  timings.busy_sleep = 10ms;

  use({.busy_count = 2});  // the third attempt opens it
  EXPECT_TRUE(kal::core::dsd::dop_alsa::dop_format_supported(hw_id, 176'400, 2, timings));
  EXPECT_FALSE(kal::core::dsd::dop_alsa::dop_format_supported(hw_id, 352'800, 2, timings));
  EXPECT_TRUE(log_.contains("🎚️  DoP ALSA format refusé sur hw:3,0 @ 352800 Hz : set_rate 352800: "
                            "ALSA function 'snd_pcm_hw_params_set_rate' failed with error 'Invalid argument (22)'"));

  use({.busy_count = 1000});
  EXPECT_FALSE(kal::core::dsd::dop_alsa::dop_format_supported(hw_id, 176'400, 2, timings));
  EXPECT_TRUE(log_.contains("🎚️  Ouverture exclusive hw:3,0 impossible : device toujours occupé après attente : " + busy));
  const auto played = play(timings);
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), "ouverture hw:3,0: device toujours occupé après attente : " + busy);
  EXPECT_FALSE(engine_open());
}

// A device that opens only after several busy tries, longer than the start's
// own margin, still starts: the start waits for the render thread's verdict.
TEST_F(DopFailureTest, ADeviceSlowToOpenStillStarts) {
  use({.busy_count = 10});
  dop::DopTimings timings = quick();
  timings.busy_sleep = 50ms;
  timings.start_wait = 100ms;
  const auto played = play(timings);
  ASSERT_TRUE(played) << played.error();
  EXPECT_TRUE(engine_open());
  EXPECT_TRUE(log_.wait_for("🎚️  Stream ALSA DoP ouvert : hw:3,0 @ 176400 Hz / 2 ch", kal::test::event_deadline));
}

// Writes that fail for good after the opening end the render thread; its
// error reaches the render control and the track's handle.
TEST_F(DopFailureTest, AWriteFailureReachesTheRenderControl) {
  use({.fail_after_periods = 40, .paced = true});
  const auto played = play(quick());
  ASSERT_TRUE(played) << played.error();
  const auto& failure = played->handle.render_failure;
  ASSERT_TRUE(wait_until([&] { return failure->is_set(); }));
  EXPECT_EQ(failure->get(), "writei: ALSA function 'snd_pcm_writei' failed with error 'No such device (19)'");
  {
    std::lock_guard lock(dop::ENGINE.mutex);
    ASSERT_TRUE(dop::ENGINE.engine);
    EXPECT_EQ(dop::ENGINE.engine->ctl().failure->get(), failure->get());
    EXPECT_TRUE(dop::ENGINE.engine->ctl().opened->load());
  }
  dop::end_track(true);
  dop::teardown_engine();
  EXPECT_FALSE(engine_open());
  EXPECT_FALSE(log_.contains("⏹  ALSA DoP : stream fermé")) << "no closing after a failed write";
}

}  // namespace KAL_UNITY_ID
}  // namespace
