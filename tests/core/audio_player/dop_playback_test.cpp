// Whole DSD playbacks over DoP through the play thread. The DoP road finds
// the card behind the output (an injected card list, the ALSA devices below
// an injected root), probes it and plays the file on the persistent engine.
// "hw:0,0" of a private ALSA configuration is a `type file` capture paced by
// a PulseAudio null sink, or the "kaltest" PCM where a card must refuse or
// fail. The tracks are pseudo-random DSD in which no frame is DoP silence,
// so the capture without its silence frames must be the payload exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/audio_output/preference.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/dop_road.hpp"
#include "core/audio_player/dsd_playback.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/dsd/dop_engine.hpp"
#include "support/alsa_config.hpp"
#include "support/clocked_host.hpp"
#include "support/deadline.hpp"
#include "support/dop_capture.hpp"
#include "support/dsd_writer.hpp"
#include "support/log_lines.hpp"
#include "support/null_output_port.hpp"
#include "support/player_events.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sound_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace ao = kal::core::audio_output;
namespace dop = kal::core::dsd::dop_engine;
using namespace std::chrono_literals;
using kal::core::audio_player::AudioPlayer;
using kal::core::audio_player::PlaybackServices;
using kal::core::audio_player::PlaybackSession;
using kal::core::audio_player::PlayContext;
using kal::core::audio_quality::AudioQualityProfile;
using kal::test::Capture;
using kal::test::NullPortSettings;
using kal::test::payload_of;
using kal::test::random_stereo;
using kal::test::read_capture;
using kal::test::wait_until;
using Audio = kal::test::DsdChannels;
using Words = kal::test::DopWords;

constexpr std::uint32_t dsd64 = 2'822'400;
constexpr std::uint32_t dsd128 = 5'644'800;
constexpr const char* card_name = "Kal Test Card";

bool engine_open() {
  std::lock_guard lock(dop::ENGINE.mutex);
  return dop::ENGINE.engine.has_value();
}

bool has(const std::string& json, const std::string& part) { return json.find(part) != std::string::npos; }

std::string quoted(const fs::path& file) { return "\"" + file.string() + "\""; }

class DopPlayback : public ::testing::Test {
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
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
    kal::core::audio_player::replay_gain::CURRENT_FACTOR.store(1.0f);
    ao::preference::DSD_DOP.store(true);
    ao::preference::WASAPI_EXCLUSIVE.store(false);
    fs::create_directories(dir_.path() / "root/dev/snd");
    use_capture();
    configure({});

    env_.root = dir_.path() / "root";
    env_.lookup.cards = [this] {
      ++lookups_;
      if (!card_) return std::vector<kal::platform::alsa::CardName>{};
      return std::vector<kal::platform::alsa::CardName>{{0, card_name}};
    };
    env_.lookup.pw_dump = {};
    env_.lookup.cache = &names_;
    env_.reserve = [this](std::uint32_t card) -> kal::Result<std::shared_ptr<void>> {
      std::lock_guard lock(mutex_);
      reserved_.push_back(card);
      if (reserve_error_) return kal::fail(*reserve_error_);
      auto hold = std::make_shared<std::uint32_t>(card);
      last_hold_ = hold;
      return std::shared_ptr<void>(hold);
    };
    // A short warm-up; the waits for the renderer and the idle engine's
    // watchdog stretched, so a loaded machine does not turn them into drops.
    env_.timings.warm_up_seconds = 0.05;
    env_.timings.watchdog = 60s;
    env_.timings.track_pause = 30s;
    env_.timings.flush_wait = 30s;
    env_.timings.drain_wait = 30s;
    env_.timings.busy_attempts = 3;
    env_.timings.busy_sleep = 10ms;
    services_->play_dsd_file_thread = kal::core::audio_player::play_dsd_file_thread;
    services_->dop_road = kal::core::audio_player::make_dop_road(env_);
    services_->teardown_engine = dop::teardown_engine;
    player_.set_volume(100);
  }
  void TearDown() override {
    player_.stop();
    dop::teardown_engine();
    alsa_.reset();
    ao::preference::DSD_DOP.store(false);
    ao::preference::WASAPI_EXCLUSIVE.store(false);
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
  }

  // hw:0,0 as the paced capture, or as a kaltest PCM.
  void use_capture() {
    alsa_.reset();  // its end restores the variable it found
    alsa_ = std::make_unique<kal::test::AlsaConfig>(dir_.path(), std::vector<kal::test::FilePcm>{},
                                                    kal::test::HwPcm{dir_.path(), std::nullopt, "dop_sink"});
  }
  void use_kaltest(kal::test::KaltestPcm settings) {
    alsa_.reset();
    alsa_ = std::make_unique<kal::test::AlsaConfig>(dir_.path(), std::vector<kal::test::FilePcm>{},
                                                    kal::test::HwPcm{dir_.path(), std::move(settings)});
  }
  // The device the outputs choose: "Kal Test Card" unless told otherwise.
  void configure(NullPortSettings settings) {
    if (settings.device_name == "Null Output") settings.device_name = card_name;
    settings.dsd_host = host_;
    port_ = std::make_shared<kal::test::NullOutputPort>(std::move(settings));
    services_->outputs = port_;
  }
  fs::path capture() const { return kal::test::hw_capture(dir_.path(), 0); }

  fs::path write_track(const Audio& audio, std::uint32_t rate, const std::string& name) {
    const fs::path file = dir_.path() / name;
    kal::test::write_bytes(file, name.ends_with(".dff") ? kal::test::make_dff_of(audio, rate)
                                                        : kal::test::make_dsf_of(audio, rate));
    return file;
  }
  void start(const fs::path& file) {
    auto started =
        player_.play_file(file.string(), events_.emitter(), kal::core::audio_player::make_play_thread(services_));
    ASSERT_TRUE(started && *started);
  }
  void wait_idle() {
    const auto session = player_.current_session();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(wait_until([&] { return !session->thread_running.load(); })) << "the playback did not end";
  }
  void play_to_end(const fs::path& file) {
    start(file);
    wait_idle();
  }
  // The DSD player on this thread, with a session of its own.
  kal::Result<void> play_here(const fs::path& file) {
    PlayContext context;
    context.session = std::make_shared<PlaybackSession>(file.string(), 0.0);
    context.path = file.string();
    context.paused = ao::make_cell(false);
    context.volume = ao::make_cell<std::uint8_t>(100);
    context.emit = events_.emitter();
    return kal::core::audio_player::play_dsd_file_thread(context, *services_);
  }
  std::vector<std::uint32_t> reserved() {
    std::lock_guard lock(mutex_);
    return reserved_;
  }
  // What the player logged, for a wait that ran out.
  std::string logged() const {
    std::string out;
    for (const auto& line : log_.lines()) out += line + "\n";
    return out;
  }
  std::size_t count_lines(std::string_view part) const {
    std::size_t n = 0;
    for (const auto& line : log_.lines()) n += line.find(part) != std::string::npos;
    return n;
  }

  kal::test::TempDir dir_;
  kal::test::LogLines log_;
  std::unique_ptr<kal::test::AlsaConfig> alsa_;
  std::shared_ptr<kal::test::ClockedHost> host_ = std::make_shared<kal::test::ClockedHost>();
  std::shared_ptr<kal::test::NullOutputPort> port_;
  std::shared_ptr<PlaybackServices> services_ = std::make_shared<PlaybackServices>();
  kal::core::audio_player::DopRoadEnv env_;
  kal::core::dsd::dop_alsa::SoundServerNames names_;
  std::atomic<int> lookups_{0};
  bool card_ = true;
  std::mutex mutex_;
  std::vector<std::uint32_t> reserved_;
  std::optional<std::string> reserve_error_;
  std::weak_ptr<std::uint32_t> last_hold_;
  AudioPlayer player_;
  kal::test::PlayerEvents events_{player_};
  static inline kal::test::SoundServer* server_ = nullptr;
};

// Two DSD64 tracks in a row: the first opens the engine (preparation
// reported until its warm-up is over), the second reuses it. The device
// receives both payloads bit for bit.
TEST_F(DopPlayback, TwoTracksPlayBitPerfectOnOneEngineAndReportTheirChain) {
  const Audio first = random_stereo(0.5, dsd64, 1);
  const Audio second = random_stereo(0.5, dsd64, 2);
  const fs::path first_file = write_track(first, dsd64, "first.dsf");
  const fs::path second_file = write_track(second, dsd64, "second.dff");

  play_to_end(first_file);
  const std::string pipeline = events_.last_payload("playback-pipeline");
  for (const char* part :
       {"\"source_format\":\"DSD64\"", "\"source_sample_rate\":2822400", "\"source_bits\":1", "\"source_channels\":2",
        "\"intermediate_pcm_rate\":null", "\"dsd_filter_taps\":null", "\"dsd_decimation\":null",
        "\"output_sample_rate\":176400", "\"output_channels\":2", "\"device_name\":\"Kal Test Card\"",
        "\"resampler_active\":false", "\"quality_profile\":\"high\"", "\"backend\":\"ALSA DoP\"",
        "\"bit_perfect\":true", "\"repli\":null"})
    EXPECT_TRUE(has(pipeline, part)) << part << " in " << pipeline;
  EXPECT_EQ(events_.payloads("playback-preparing"), (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(first_file)});
  for (const auto& event : events_.list()) {
    if (event.name != "playback-ended") continue;
    EXPECT_TRUE(event.thread_running) << "the end is told while the thread still runs";
    EXPECT_FALSE(event.playing) << "a next track may start at once";
  }
  EXPECT_TRUE(log_.contains("🎚️  DSD natif (DoP) ALSA activé : DSD64 → porteur 176400 Hz sur 'Kal Test Card' (hw:0,0)"));
  EXPECT_TRUE(log_.contains("✅ [DoP] Fin de piste (moteur gardé vivant, user_stopped=false)"));
  EXPECT_EQ(reserved(), std::vector<std::uint32_t>{0});
  EXPECT_FALSE(player_.playing());
  EXPECT_EQ(player_.position(), 0.0);
  ASSERT_TRUE(engine_open());

  events_.clear();
  play_to_end(second_file);
  EXPECT_EQ(events_.payloads("playback-preparing"), std::vector<std::string>{"false"});
  EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(second_file)});
  EXPECT_EQ(count_lines(" — moteur réutilisé"), 1u);
  EXPECT_EQ(reserved(), std::vector<std::uint32_t>{0}) << "a reused engine keeps its reservation";
  dop::teardown_engine();
  EXPECT_TRUE(last_hold_.expired()) << "the card is given back with the engine";

  const Capture got = read_capture(capture(), 2);
  EXPECT_EQ(got.fault, "");
  Words expected = payload_of(first);
  const Words rest = payload_of(second);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_TRUE(got.payload == expected) << got.payload.size() << " words of " << expected.size();
  EXPECT_EQ(count_lines("🎚️  Stream ALSA DoP ouvert : hw:0,0 @ 176400 Hz / 2 ch"), 1u);
}

// Each track differs from the engine then open in one respect only.
TEST_F(DopPlayback, OnlyTheSameRateChannelsAndLabelReuseTheEngine) {
  struct Case {
    const char* what;
    std::uint32_t rate;
    std::optional<std::string> manufacturer;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"the same again", dsd64, std::nullopt,
       "🎚️  DSD natif (DoP) ALSA activé : DSD64 → porteur 176400 Hz sur 'Kal Test Card' (hw:0,0) — moteur réutilisé"},
      {"DSD128", dsd128, std::nullopt,
       "🎚️  DSD natif (DoP) ALSA activé : DSD128 → porteur 352800 Hz sur 'Kal Test Card' (hw:0,0)"},
      {"another label on the same card", dsd128, "Kal",
       "🎚️  DSD natif (DoP) ALSA activé : DSD128 → porteur 352800 Hz sur 'Kal Test Card (Kal)' (hw:0,0)"},
  };
  play_to_end(write_track(random_stereo(0.2, dsd64, 3), dsd64, "start.dsf"));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NullPortSettings settings;
    settings.manufacturer = c.manufacturer;
    configure(settings);
    log_.clear();
    events_.clear();
    ++n;
    const fs::path file = write_track(random_stereo(0.2, c.rate, 4 + n), c.rate, "case" + std::to_string(n) + ".dsf");
    play_to_end(file);
    const auto lines = log_.lines();
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find("DSD natif (DoP)") != std::string::npos; });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(*line, c.line);
    EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(file)});
    EXPECT_TRUE(has(events_.last_payload("playback-pipeline"),
                    "\"device_name\":\"" + std::string(c.manufacturer ? "Kal Test Card (Kal)" : card_name) + "\""));
  }
}

// Paused, a seek moves the position to the start of the DSF block that holds
// the target (block 258 of 4096 bytes per channel: frame 528,384), or up to
// one block past it when the renderer was finishing a block of music as the
// pause came; the music resumes from there.
TEST_F(DopPlayback, ASeekMovesThePositionAndTheMusic) {
  const Audio audio = random_stereo(4.0, dsd64, 10);
  const fs::path file = write_track(audio, dsd64, "seek.dsf");
  start(file);
  ASSERT_TRUE(wait_until([&] { return player_.position() > 0.2; })) << "the position moves\n" << logged();
  player_.toggle_pause();
  player_.request_seek(3.0);
  constexpr std::size_t seek_frame = 528'384;
  ASSERT_TRUE(wait_until([&] {
    const double frames = player_.position() * 176'400.0;
    return frames >= seek_frame - 0.5 && frames <= seek_frame + 2048.5;
  })) << player_.position();
  player_.toggle_pause();
  wait_idle();
  EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(file)});
  dop::teardown_engine();

  // What played before the seek, then the rest from the target's block.
  const Capture got = read_capture(capture(), 2);
  EXPECT_EQ(got.fault, "");
  const Words whole = payload_of(audio);
  const Words tail = payload_of(audio, seek_frame);
  ASSERT_GE(got.payload.size(), tail.size());
  const std::size_t head = got.payload.size() - tail.size();
  EXPECT_GT(head, 0u);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.payload.begin() + static_cast<long>(head)));
  EXPECT_TRUE(std::equal(got.payload.begin(), got.payload.begin() + static_cast<long>(head), whole.begin()))
      << head << " words before the seek";
}

TEST_F(DopPlayback, AStopSendsNoEnd) {
  start(write_track(random_stereo(3.0, dsd64, 11), dsd64, "stop.dsf"));
  ASSERT_TRUE(wait_until([&] { return player_.position() > 0.1; })) << logged();
  player_.stop();
  const auto session = player_.current_session();
  EXPECT_FALSE(session->thread_running.load());
  EXPECT_FALSE(session->playing.load());
  EXPECT_FALSE(session->stop_requested.load());
  EXPECT_EQ(session->position(), 0.0);
  EXPECT_TRUE(log_.contains("✅ [DoP] Fin de piste (moteur gardé vivant, user_stopped=true)"));
  EXPECT_EQ(events_.count("playback-ended"), 0);
  EXPECT_TRUE(engine_open()) << "kept for the next track";
}

// A 10 s DSDIFF file cut to 3 s once it plays: the decoder fails short of
// the end, and the track ends once what it read has played.
TEST_F(DopPlayback, ATrackCutShortEndsOnceItsMusicHasPlayed) {
  const Audio audio = random_stereo(10.0, dsd64, 12);
  const fs::path file = write_track(audio, dsd64, "cut.dff");
  start(file);
  ASSERT_TRUE(wait_until([&] { return events_.count("playback-pipeline") == 1; }, kal::test::event_deadline, 2ms));
  fs::resize_file(file, fs::file_size(file) - 7 * 352'800 * 2);
  wait_idle();
  EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(file)});
  EXPECT_TRUE(log_.contains("DoP décodage: "));
  EXPECT_TRUE(log_.contains("✅ [DoP] Fin du tampon"));
  dop::teardown_engine();

  const Capture got = read_capture(capture(), 2);
  EXPECT_EQ(got.fault, "");
  const Words whole = payload_of(audio);
  EXPECT_GE(got.payload.size(), std::size_t{2 * 176'400 * 2}) << "at least two seconds";
  ASSERT_LT(got.payload.size(), whole.size());
  EXPECT_TRUE(std::equal(got.payload.begin(), got.payload.end(), whole.begin()));
}

// A device that takes nothing for 3 s: in the middle of the track or in its
// last tenth of a second, the track ends once the device was written every
// frame (what the card took, as the card saw it, at the end of the playback);
// past the stall limit the playback fails with the stall, without an end.
TEST_F(DopPlayback, ADeviceThatStallsGetsTheWholeTrackOrFailsPastTheLimit) {
  struct Case {
    const char* what;
    double stall_second;  // of the track's music
    std::optional<std::chrono::milliseconds> stall_limit;
  };
  const std::vector<Case> cases = {
      {"in the middle", 1.0, std::nullopt},
      {"near the end", 1.9, std::nullopt},
      {"past the limit", 1.0, 1s},
  };
  const Audio audio = random_stereo(2.0, dsd64, 19);
  const fs::path file = write_track(audio, dsd64, "stall.dsf");
  // Two pre-roll blocks and the warm-up's five come before the music.
  constexpr unsigned before_music = 7 * 2048;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dop::teardown_engine();
    const fs::path taken = dir_.path() / ("taken-" + std::to_string(n++) + ".raw");
    use_kaltest({.paced = true,
                 .stall_at = before_music + static_cast<unsigned>(c.stall_second * 176'400),
                 .stall_ms = 3000,
                 .file = taken});
    auto env = env_;
    if (c.stall_limit) env.timings.stall_limit = *c.stall_limit;
    services_->dop_road = kal::core::audio_player::make_dop_road(env);
    log_.clear();
    events_.clear();

    const auto played = play_here(file);
    if (c.stall_limit) {
      ASSERT_FALSE(played);
      EXPECT_EQ(played.error(), "DoP engine: sortie audio bloquée : rien pris depuis 1 s");
      EXPECT_EQ(events_.count("playback-ended"), 0);
      EXPECT_FALSE(engine_open()) << "the next track opens the device again";
      // The render thread left behind closes the device once the stall is over.
      EXPECT_TRUE(wait_until([&] { return log_.contains("⏹  ALSA DoP : stream fermé (hw:0,0)"); }))
          << logged();
      continue;
    }
    ASSERT_TRUE(played) << played.error();
    EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(file)});
    const Capture got = read_capture(taken, 2);
    EXPECT_EQ(got.fault, "");
    const Words expected = payload_of(audio);
    EXPECT_TRUE(got.payload == expected) << got.payload.size() << " words of " << expected.size() << "\n"
                                         << logged();
  }
}

// Writes that fail for good once the device plays end the playback with the
// renderer's error, close the engine and send no end.
TEST_F(DopPlayback, ARendererFailureEndsThePlaybackWithItsError) {
  use_kaltest({.fail_after_periods = 40, .paced = true});
  const auto played = play_here(write_track(random_stereo(4.0, dsd64, 13), dsd64, "failing.dsf"));
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), "DoP engine: writei: ALSA function 'snd_pcm_writei' failed with error 'No such device (19)'");
  EXPECT_EQ(events_.count("playback-ended"), 0);
  EXPECT_EQ(events_.count("playback-pipeline"), 1);
  EXPECT_FALSE(engine_open()) << "the next track opens the device again";
  EXPECT_TRUE(log_.contains("⏹  Moteur DoP arrêté (stream fermé)"));
}

// The renderer fails while the engine idles after a track: the next track
// opens the device again instead of reusing the dead engine.
TEST_F(DopPlayback, AnEngineWhoseRendererFailedIsNotReused) {
  use_kaltest({.fail_after_periods = 150, .paced = true});  // about 3 s after each opening
  const fs::path file = write_track(random_stereo(0.2, dsd64, 18), dsd64, "short.dsf");
  play_to_end(file);
  ASSERT_TRUE(wait_until([] {
    std::lock_guard lock(dop::ENGINE.mutex);
    return dop::ENGINE.engine && dop::ENGINE.engine->ctl().failure->is_set();
  }));
  log_.clear();
  events_.clear();
  play_to_end(file);
  EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(file)});
  EXPECT_EQ(events_.payloads("playback-preparing").front(), "true");
  EXPECT_EQ(count_lines(" — moteur réutilisé"), 0u);
  EXPECT_EQ(count_lines("⏹  Moteur DoP arrêté (stream fermé)"), 1u);
  EXPECT_EQ(count_lines("🎚️  Stream ALSA DoP ouvert : hw:0,0"), 1u);
}

TEST_F(DopPlayback, NoCardGivesThePcmRoadWithItsReason) {
  struct Case {
    std::optional<std::string> chosen;
    std::string shown;
  };
  card_ = false;
  const fs::path file = write_track(random_stereo(0.2, dsd64, 14), dsd64, "nocard.dsf");
  for (const Case& c : {Case{std::nullopt, "None"}, Case{"Kal Out", "Some(\"Kal Out\")"}}) {
    SCOPED_TRACE(c.shown);
    player_.set_device(c.chosen);
    log_.clear();
    events_.clear();
    play_to_end(file);
    const std::string pipeline = events_.last_payload("playback-pipeline");
    EXPECT_TRUE(has(pipeline, "\"repli\":\"appareil_introuvable\"")) << pipeline;
    EXPECT_TRUE(has(pipeline, "\"backend\":\"Shared system output\"")) << pipeline;
    EXPECT_TRUE(log_.contains("🎚️  DoP : aucune carte ALSA pour 'Kal Test Card' (sortie choisie : " + c.shown +
                              "), fallback DSD2PCM"));
    EXPECT_EQ(events_.count("playback-ended"), 1);
  }
  player_.set_device(std::nullopt);
  EXPECT_TRUE(reserved().empty());
}

// The card refuses DoP: its reason stays, whether the exclusive PCM probe
// then takes the card or refuses it too.
TEST_F(DopPlayback, ACardThatRefusesDopGivesDopRefuse) {
  struct Case {
    const char* what;
    kal::test::KaltestPcm card;
    std::optional<ao::FallbackReason> pcm_probe;
    const char* backend;
  };
  const std::vector<Case> cases = {
      {"no S32_LE", kal::test::KaltestPcm{.formats = "S16_LE"}, std::nullopt, "ALSA exclusive (hw:)"},
      {"never opens", kal::test::KaltestPcm{.busy_file = dir_.path() / "busy", .busy_count = 1000},
       ao::FallbackReason::AppareilOccupe, "Shared system output"},
  };
  const fs::path file = write_track(random_stereo(0.2, dsd64, 15), dsd64, "refused.dsf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_kaltest(c.card);
    NullPortSettings settings;
    settings.exclusive_wanted = true;
    settings.dsd_probe_refusal = c.pcm_probe;
    configure(settings);
    log_.clear();
    events_.clear();
    play_to_end(file);
    const std::string pipeline = events_.last_payload("playback-pipeline");
    EXPECT_TRUE(has(pipeline, "\"repli\":\"dop_refuse\"")) << pipeline;
    EXPECT_TRUE(has(pipeline, std::string("\"backend\":\"") + c.backend + "\"")) << pipeline;
    EXPECT_TRUE(log_.contains(
        "🎚️  DoP ALSA non supporté au porteur 176400 Hz (device occupé ou format refusé), fallback DSD2PCM"));
    EXPECT_EQ(events_.count("playback-ended"), 1);
    EXPECT_TRUE(last_hold_.expired()) << "the reservation is given back";
    EXPECT_FALSE(engine_open());
  }
  EXPECT_EQ(reserved(), (std::vector<std::uint32_t>{0, 0}));
}

// Minimal, or DoP off: the road looks nothing up and logs nothing, and the
// engine an earlier DoP track left open is closed before the PCM roads.
TEST_F(DopPlayback, MinimalOrDopOffLooksNothingUpAndClosesTheEngine) {
  struct Case {
    const char* what;
    AudioQualityProfile profile;
    bool dop;
  };
  const fs::path file = write_track(random_stereo(0.2, dsd64, 16), dsd64, "pcm.dsf");
  for (const Case& c : {Case{"Minimal", AudioQualityProfile::Minimal, true},
                        Case{"DoP off", AudioQualityProfile::High, false}}) {
    SCOPED_TRACE(c.what);
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
    ao::preference::DSD_DOP.store(true);
    play_to_end(file);
    ASSERT_TRUE(engine_open());

    kal::core::audio_quality::set_resolved_profile(c.profile);
    ao::preference::DSD_DOP.store(c.dop);
    lookups_ = 0;
    log_.clear();
    events_.clear();
    play_to_end(file);
    EXPECT_EQ(lookups_.load(), 0);
    for (const auto& line : log_.lines()) {
      EXPECT_EQ(line.find("DoP : aucune carte"), std::string::npos) << line;
      EXPECT_EQ(line.find("🔒"), std::string::npos) << line;
      EXPECT_EQ(line.find("DoP ALSA non"), std::string::npos) << line;
      EXPECT_EQ(line.find("DSD natif"), std::string::npos) << line;
    }
    const long stopped = log_.find("⏹  Moteur DoP arrêté (stream fermé)");
    EXPECT_GE(stopped, 0);
    EXPECT_LT(stopped, log_.find("🔁 [DSD] Ring buffer"));
    EXPECT_FALSE(engine_open());
    EXPECT_TRUE(has(events_.last_payload("playback-pipeline"), "\"repli\":null"));
    EXPECT_EQ(events_.count("playback-ended"), 1);
  }
}

TEST_F(DopPlayback, AFailedReservationIsLoggedAndThePlaybackGoesOn) {
  reserve_error_ = "pas de bus";
  const fs::path file = write_track(random_stereo(0.2, dsd64, 17), dsd64, "unreserved.dsf");
  play_to_end(file);
  EXPECT_TRUE(log_.contains("🔒 Réservation carte 0 échouée (pas de bus) — tentative sans"));
  EXPECT_TRUE(has(events_.last_payload("playback-pipeline"), "\"backend\":\"ALSA DoP\""));
  EXPECT_EQ(events_.payloads("playback-ended"), std::vector<std::string>{quoted(file)});
}

}  // namespace
