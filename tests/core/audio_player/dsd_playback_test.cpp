// Whole DSD playbacks through the play thread: DSF and DSDIFF files made by
// our writer from a sigma-delta modulated sine, played into a host whose
// streams pull the data callback on a clock (the shared road) or into a
// capture of the exclusive road; events, position, pause, stop, seeks, the
// Minimal whole-file mode, and the failures that must end a playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_output/exclusive/exclusive_alsa.hpp"
#include "core/audio_output/output_factory.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/dsd_finish.hpp"
#include "core/audio_player/dsd_playback.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/dsd/dsd_converter.hpp"
#include "support/alsa_config.hpp"
#include "support/clocked_host.hpp"
#include "support/deadline.hpp"
#include "support/dsd_decode.hpp"
#include "support/dsd_modulator.hpp"
#include "support/dsd_writer.hpp"
#include "support/log_lines.hpp"
#include "support/null_output_port.hpp"
#include "support/player_events.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sound_server.hpp"
#include "support/spectrum.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace ao = kal::core::audio_output;
using namespace std::chrono_literals;
using kal::core::audio_player::AudioPlayer;
using kal::core::audio_player::make_play_thread;
using kal::core::audio_player::PlaybackServices;
using kal::core::audio_player::PlayContext;
using kal::core::audio_quality::AudioQualityProfile;
using kal::test::CaptureRecord;
using kal::test::ClockedHost;
using kal::test::NullOutputPort;
using kal::test::NullPortSettings;
using kal::test::wait_until;

constexpr std::uint32_t dsd64 = 2822400;

// The files of one test binary run, made once.
const fs::path& files_dir() {
  // A function-local static lives until the process ends, so the tests of one run share these
  // files and the slow modulation is done once per name.
  static kal::test::TempDir dir;
  return dir.path();
}

// Returns the file of that name, making it on the first call. The name is the only key: a later
// call with the same name but another length, rate or amplitude gets the first file back, so a
// name must stand for one set of parameters.
fs::path dsd_sine(const std::string& name, double seconds, std::uint32_t rate = dsd64, std::size_t channels = 2,
                  double amplitude = 0.5) {
  static std::mutex mutex;
  // The lock covers both the existence check and the write, so a second caller cannot pick up a
  // half-written file.
  std::lock_guard lock(mutex);
  const fs::path file = files_dir() / name;
  if (fs::exists(file)) return file;
  const auto audio = kal::test::dsd_sines(rate, seconds, std::vector<double>(channels, 1000.0), amplitude);
  const bool dff = name.ends_with(".dff") || name.ends_with(".DFF");
  kal::test::write_bytes(file, dff ? kal::test::make_dff_of(audio, rate) : kal::test::make_dsf_of(audio, rate));
  return file;
}

// Idle DSD (no tone) of any rate, cheap to make.
fs::path dsd_idle(const std::string& name, double seconds, std::uint32_t rate) {
  const fs::path file = files_dir() / name;
  // One byte holds eight one-bit samples of a channel: 0.2 s at 529200 Hz is 13230 bytes per
  // channel.
  const std::size_t bytes = static_cast<std::size_t>(seconds * rate / 8);
  const std::vector<kal::test::ByteVector> audio(2, kal::test::ByteVector(bytes, 0x69));
  kal::test::write_bytes(file, kal::test::make_dsf_of(audio, rate));
  return file;
}

// Gives the index just past the last nonzero sample, so it can be used as a length: {0, 0.5, 0}
// gives 2, and an empty or silent buffer gives 0.
std::size_t last_nonzero(const std::vector<float>& samples) {
  for (std::size_t i = samples.size(); i > 0; --i)
    if (samples[i - 1] != 0.0f) return i;
  return 0;
}

bool has(const std::string& json, const std::string& part) { return json.find(part) != std::string::npos; }

// Runs a real AudioPlayer and play thread against a null port whose shared streams come from one
// clocked host. The host lives as long as the test and keeps its streams, so stream counts cover
// every playback of the test, not just the last.
class DsdPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Profile and replay-gain factor are process-wide, so they are set here rather than trusted to
    // be what the previous test left.
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
    kal::core::audio_player::replay_gain::CURRENT_FACTOR.store(1.0f);
    services->play_dsd_file_thread = kal::core::audio_player::play_dsd_file_thread;
    configure({});
    player.set_volume(100);
  }
  void TearDown() override {
    // The player stops first: its thread must be over before the globals change and the members it
    // uses are destroyed.
    player.stop();
    kal::core::audio_player::preload::announce_next(std::nullopt);
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
  }

  void configure(NullPortSettings settings) {
    // Whatever host the settings carry is replaced, so a test that swaps the port still finds its
    // streams in the fixture's host. Call it before start().
    settings.dsd_host = host;
    port = std::make_shared<NullOutputPort>(std::move(settings));
    services->outputs = port;
  }
  void start(const std::string& path) {
    // The result has two levels: a failed call, or a call that worked but answered false. Both
    // must fail here, but ASSERT leaves only this helper, not the calling test.
    auto started = player.play_file(path, events.emitter(), make_play_thread(services));
    ASSERT_TRUE(started && *started);
  }
  void wait_idle() {
    // The session is held by a shared pointer, so its flag can still be read after the thread has
    // ended.
    const auto session = player.current_session();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(wait_until([&] { return !session->thread_running.load(); })) << "the playback did not end";
  }
  void play_to_end(const std::string& path) {
    start(path);
    wait_idle();
  }
  std::shared_ptr<CaptureRecord> stream_record() {
    std::shared_ptr<CaptureRecord> record;
    EXPECT_TRUE(wait_until([&] { return (record = host->last_record()) != nullptr; }));
    return record;
  }
  // Calls the DSD player on this thread with a session of its own.
  kal::Result<void> play_here(const std::string& path) {
    // Without the player and its thread, the error comes back as a return value instead of a log
    // line, so the refusal tests can compare its exact text.
    PlayContext context;
    context.session = std::make_shared<kal::core::audio_player::PlaybackSession>(path, 0.0);
    context.path = path;
    context.paused = ao::make_cell(false);
    context.volume = ao::make_cell<std::uint8_t>(100);
    context.emit = events.emitter();
    return kal::core::audio_player::play_dsd_file_thread(context, *services);
  }

  kal::test::LogLines log;
  std::shared_ptr<ClockedHost> host = std::make_shared<ClockedHost>();
  std::shared_ptr<PlaybackServices> services = std::make_shared<PlaybackServices>();
  std::shared_ptr<NullOutputPort> port;
  AudioPlayer player;
  kal::test::PlayerEvents events;
};

TEST_F(DsdPlayback, SharedRoadPlaysTheToneWholeAndReportsItsChain) {
  const fs::path file = dsd_sine("tone-1s.dsf", 1.0);
  play_to_end(file.string());

  const std::string pipeline = events.first_payload("playback-pipeline");
  // The figures hang together: 2822400 / 32 = 88200 Hz out of the converter, then the resampler
  // brings it to the device's 48000 Hz.
  for (const char* part :
       {"\"source_format\":\"DSD64\"", "\"source_sample_rate\":2822400", "\"source_bits\":1",
        "\"intermediate_pcm_rate\":88200", "\"dsd_filter_taps\":2048", "\"dsd_decimation\":32",
        "\"output_sample_rate\":48000", "\"output_channels\":2", "\"device_name\":\"Null Output\"",
        "\"resampler_active\":true", "\"quality_profile\":\"high\"", "\"bit_perfect\":false", "\"repli\":null"})
    EXPECT_TRUE(has(pipeline, part)) << part << " in " << pipeline;
  EXPECT_EQ(events.payloads("playback-ended"), std::vector<std::string>{"\"" + file.string() + "\""});
  EXPECT_GE(port->shared_closes(), 1);

  const auto streams = host->streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].config.rate, 48000u);
  EXPECT_EQ(streams[0].config.channels, 2u);
  // 2400 frames are 50 ms at 48000 Hz, the same amount the length check below allows as error.
  EXPECT_EQ(streams[0].config.buffer_frames, std::optional<std::uint32_t>(2400));

  // Sound: the tone at −6 dBFS × 0.98 headroom, clean, and as long as the file.
  const auto samples = streams[0].record->snapshot();
  const double end_frames = static_cast<double>(last_nonzero(samples)) / 2.0;
  EXPECT_NEAR(end_frames, 48000.0, 2400.0);
  for (std::size_t channel : {0u, 1u}) {
    const auto one = kal::test::channel_of(samples, 2, channel);
    // The first 4800 frames, a tenth of a second, are left out so that the fade-in does not lower
    // the measured level.
    const auto tone = kal::test::measure_tone(one, 48000.0, 1000.0, 4800);
    // 0.5 × 0.98 = 0.49, about −6.2 dB.
    EXPECT_NEAR(tone.level_db, 20.0 * std::log10(0.5 * 0.98), 0.05) << channel;
    EXPECT_GE(tone.snr_db, 90.0) << channel;
  }
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(player.position(), 0.0);
}

TEST_F(DsdPlayback, ExtensionsInAnyCaseAndTheRefusals) {
  // Capitals play; a DSDIFF file too.
  for (const char* name : {"upper.DSF", "tone.dff"}) {
    SCOPED_TRACE(name);
    const fs::path file = dsd_sine(name, 0.3);
    const auto before = events.count("playback-ended");
    play_to_end(file.string());
    EXPECT_EQ(events.count("playback-ended"), before + 1);
  }

  // Another extension never reaches a reader.
  auto wav = play_here((files_dir() / "a.wav").string());
  // No file a.wav is ever written, so this error shows that the extension is checked before the
  // file is opened.
  ASSERT_FALSE(wav);
  EXPECT_EQ(wav.error(), "Extension \"wav\" non supportée par le pipeline DSD");

  // Rates the converter refuses fail before any report or thread.
  struct Refused {
    std::uint32_t rate;
    std::string text;
  };
  // Both rates fail on arithmetic: 529200 / 88200 = 6 is a whole number but no multiple of 8, and
  // 1000000 / 96000 is not whole at all.
  for (const Refused& r : {Refused{12 * 44100, "Invalid decoder config: decimation (6) must be a multiple of 8 (was "
                                              "529200 / 88200)"},
                           Refused{1000000, "Invalid decoder config: dsd_rate (1000000) must be an integer multiple "
                                            "of target_pcm_rate (96000)"}}) {
    SCOPED_TRACE(r.rate);
    const fs::path file = dsd_idle("rate-" + std::to_string(r.rate) + ".dsf", 0.2, r.rate);
    const auto pipelines = events.count("playback-pipeline");
    // Earlier playbacks of this test logged the start line too; without clearing, the check that
    // it is absent would fail on their lines.
    log.clear();
    auto refused = play_here(file.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), r.text);
    EXPECT_EQ(events.count("playback-pipeline"), pipelines);
    EXPECT_FALSE(log.contains("🧵 DSD playback démarré"));
  }
  EXPECT_EQ(host->streams().size(), 2u);  // only the two files that played
}

TEST_F(DsdPlayback, EndEventCarriesThePathReceivedForARemoteTrack) {
  const fs::path file = dsd_sine("remote-copy.dsf", 0.3);
  // The play thread gets the local copy to read, while the end event must still name the path the
  // caller passed, since that is the one the caller can match.
  services->remote_cached = [file](const std::string& path) -> std::optional<std::string> {
    if (path == "remote://7/item") return file.string();
    return std::nullopt;
  };
  play_to_end("remote://7/item");
  EXPECT_EQ(events.payloads("playback-ended"), std::vector<std::string>{"\"remote://7/item\""});
}

TEST_F(DsdPlayback, PositionFollowsTheOutputWhileDecodingGoesOn) {
  const fs::path file = dsd_sine("tone-5s.dsf", 5.0);
  start(file.string());
  const auto record = stream_record();
  // Two seconds of stereo at 48000 Hz, 192000 samples, have been pulled by the device.
  ASSERT_TRUE(record->wait_samples(2 * 48000 * 2, kal::test::event_deadline));
  ASSERT_TRUE(wait_until([&] { return player.position() >= 1.9; }, kal::test::event_deadline, 2ms));
  const double position = player.position();
  // Decoding runs ahead of the output by up to a full ring, so a position taken from decoded
  // samples would already be past this bound.
  EXPECT_LT(position, 2.6);
  EXPECT_NEAR(player.duration(), 5.0, 1e-9);
  // The decode thread is still at work: the file is four seconds longer than the ring.
  EXPECT_FALSE(log.contains("🎵 [DSD] Décodage terminé"));
  wait_idle();
  EXPECT_EQ(events.count("playback-ended"), 1);
}

TEST_F(DsdPlayback, AStopSendsNoEndAndALongPauseNeverEnds) {
  const fs::path file = dsd_sine("tone-1s.dsf", 1.0);
  start(file.string());
  auto record = stream_record();
  ASSERT_TRUE(record->wait_samples(48000 / 4 * 2, kal::test::event_deadline));
  // The pause begins after a quarter of a second of sound, with the rest of the track still to
  // play.
  player.toggle_pause();
  // Well past the end of the decoding and the stall rule's second.
  ASSERT_TRUE(log.wait_for("🎵 [DSD] Décodage terminé", kal::test::event_deadline));
  // 2.5 s is longer than both the track's remaining 0.75 s and the stall rule's second, so an end
  // or a stall counted during a pause would have shown by now.
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(player.current_session()->thread_running.load());
  EXPECT_EQ(events.count("playback-ended"), 0);
  player.toggle_pause();
  wait_idle();
  EXPECT_EQ(events.count("playback-ended"), 1);
  EXPECT_FALSE(log.contains("Fin du tampon"));

  start(dsd_sine("tone-5s.dsf", 5.0).string());
  record = stream_record();
  ASSERT_TRUE(record->wait_samples(48000 / 4 * 2, kal::test::event_deadline));
  player.stop();
  // stop() returns only once the play thread is over, so the flag can be read without waiting. The
  // stop request is cleared again as well, as the last check shows.
  EXPECT_FALSE(player.current_session()->thread_running.load());
  EXPECT_EQ(events.count("playback-ended"), 1);
  EXPECT_FALSE(player.current_session()->stop_requested.load());
}

TEST_F(DsdPlayback, ASeekGivesSilenceThenTheRampAtTheTarget) {
  // At the converter's own rate, the ring holds the converter's samples.
  NullPortSettings settings;
  // With the device at 88200 Hz no resampler runs, and the captured samples can be compared with
  // the converter's output by exact equality.
  settings.rate = 88200;
  configure(settings);
  const fs::path file = dsd_sine("tone-5s.dsf", 5.0);
  start(file.string());
  const auto record = stream_record();
  ASSERT_TRUE(record->wait_samples(88200 / 2 * 2, kal::test::event_deadline));
  // Measured before the seek is asked for, so the search below cannot start past the ramp.
  const std::size_t before = record->snapshot().size();
  player.request_seek(3.0);
  ASSERT_TRUE(log.wait_for("DSD seek à 3.0s", kal::test::event_deadline));

  // One device buffer in samples: 88200 / 20 = 4410 frames, or 50 ms, times two channels = 8820.
  const std::size_t buffer = 88200 / 20 * 2;
  const auto reference = kal::test::convert_dsd_file(file, kal::core::dsd::plan_for(dsd64, AudioQualityProfile::High),
                                                     3.0);
  ASSERT_GT(reference.size(), 4096u);
  std::vector<float> expected(4096);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const float ramp = i < 2048 ? static_cast<float>(i + 1) / 2048.0f : 1.0f;
    // The comparison at the end is exact, so the float products must be taken in an order that
    // rounds as the callback does. The 1.0 is the gain at full volume with a neutral replay-gain
    // factor.
    expected[i] = std::clamp(reference[i] * 1.0f * ramp * 0.98f, -1.0f, 1.0f);
  }
  // The ramp is found by its first samples, once it is captured whole: a
  // loaded machine may play more silent buffers than the flush's before it.
  std::vector<float> samples;
  // This index outlives the lambda's calls: each poll takes a longer snapshot and goes on from
  // where the last one stopped, instead of searching the capture again from the start.
  std::size_t from = before;
  const auto ramp_found = [&] {
    samples = record->snapshot();
    while (from + expected.size() <= samples.size() &&
           !std::equal(expected.begin(), expected.begin() + 64, samples.begin() + static_cast<long>(from)))
      ++from;
    return from + expected.size() <= samples.size();
  };
  ASSERT_TRUE(wait_until(ramp_found, kal::test::event_deadline)) << "no ramp after the seek";
  // The play thread publishes the position on its own rounds: the first one
  // after the seek comes before a second of the target has played, and
  // tells no more than what the output took from the target on.
  double position = 0.0;
  std::size_t played = 0;
  ASSERT_TRUE(wait_until([&] {
    position = player.position();
    // Read after the position. The output can only have moved on in between, so this count is
    // never smaller than what the position could already include, and the upper bound below holds.
    played = record->snapshot().size() - from;
    return position > 2.9;
  })) << "the position never followed the seek: " << position;
  player.stop();
  EXPECT_LT(played, std::size_t{88200} * 2) << "the position followed the seek only after a second of it";
  // Frames played since the target, plus one buffer of 4410 frames as slack, turned into seconds
  // on top of 3.0.
  EXPECT_LT(position, 3.0 + static_cast<double>(played / 2 + buffer / 2) / 88200.0);
  // Must come before the next check, which steps back one buffer from this index and would
  // otherwise start too early in the vector.
  ASSERT_GE(from, before + buffer);
  EXPECT_TRUE(std::all_of(samples.begin() + static_cast<long>(from - buffer), samples.begin() + static_cast<long>(from),
                          [](float x) { return x == 0.0f; }))
      << "no silent buffer before the ramp";
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(samples[from + i], expected[i]) << i;
}

TEST_F(DsdPlayback, AFileShorterThanTheFirstBlockStartsOnceDecoded) {
  // The file ends before a first block is full, so the end of the decoding has to release the
  // waiting play thread. If it did not, the timeout line would appear in the log.
  play_to_end(dsd_sine("tone-0.1s.dsf", 0.1).string());
  EXPECT_TRUE(log.contains("✅ [DSD] Premier bloc prêt"));
  EXPECT_FALSE(log.contains("Timeout attente premier bloc"));
  EXPECT_EQ(events.count("playback-ended"), 1);
}

TEST_F(DsdPlayback, AFailureAfterTheDecodeStartedStopsAndJoinsIt) {
  // The host refuses to build the stream, which happens when the decode thread is already running.
  // Five seconds of audio do not fit in the ring, so that thread is blocked on a push and must be
  // woken to end.
  host->build_error = "flux refusé";
  auto failed = play_here(dsd_sine("tone-5s.dsf", 5.0).string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "flux refusé");
  // Returned only once the thread, blocked on a full ring, has ended.
  EXPECT_TRUE(log.contains("🧵 DSD playback thread terminé"));
  EXPECT_EQ(events.count("playback-ended"), 0);
}

TEST_F(DsdPlayback, AnInvalidatedStreamEndsThePlaybackWithItsError) {
  start(dsd_sine("tone-5s.dsf", 5.0).string());
  const auto record = stream_record();
  ASSERT_TRUE(record->wait_samples(48000 / 4 * 2, kal::test::event_deadline));
  // An underrun alone must not end the playback. It is reported first so that the error logged
  // below can be seen to carry the second report's text, not this one's.
  host->report(kal::platform::audio::StreamErrorKind::Underrun, "xrun");
  host->report(kal::platform::audio::StreamErrorKind::Invalidated, "device gone");
  wait_idle();
  EXPECT_TRUE(log.contains("❌ Erreur lecture fichier: Sortie audio perdue : device gone"));
  EXPECT_TRUE(log.contains("🧵 DSD playback thread terminé"));
  EXPECT_TRUE(log.contains("❌ [DSD] Erreur du flux de la sortie audio #1"));
  EXPECT_EQ(events.count("playback-ended"), 0);
  const auto session = player.current_session();
  // The playback ended by an error, not by a stop: no stop request is left set, and no end event
  // was sent.
  EXPECT_FALSE(session->stop_requested.load());
  EXPECT_FALSE(session->playing.load());
  EXPECT_EQ(session->position(), 0.0);
}

TEST_F(DsdPlayback, ExclusiveRoadPlaysTheConverterOutputAtItsRate) {
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Low);
  NullPortSettings settings;
  settings.exclusive_wanted = true;
  settings.device_name = "Kal Card";
  configure(settings);
  // The chosen name differs from the port's device name, so the probe must get both as candidates,
  // the chosen one first.
  player.set_device("Kal Card (choisie)");
  const fs::path file = dsd_sine("tone-1s.dsf", 1.0);
  play_to_end(file.string());
  player.set_device(std::nullopt);

  const std::string pipeline = events.first_payload("playback-pipeline");
  for (const char* part : {"\"intermediate_pcm_rate\":44100", "\"dsd_filter_taps\":512", "\"dsd_decimation\":64",
                           "\"output_sample_rate\":44100", "\"resampler_active\":false",
                           "\"quality_profile\":\"low\"", "\"backend\":\"ALSA exclusive (hw:)\"", "\"repli\":null"})
    EXPECT_TRUE(has(pipeline, part)) << part << " in " << pipeline;
  const auto probes = port->dsd_probes();
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].candidates, (std::vector<std::string>{"Kal Card (choisie)", "Kal Card"}));
  EXPECT_EQ(probes[0].rate, 44100u);
  EXPECT_EQ(probes[0].channels, 2u);
  EXPECT_TRUE(host->streams().empty());
  EXPECT_EQ(events.count("playback-ended"), 1);

  // The reference is the plain converter output. On this road, at full volume and with a neutral
  // gain, the samples arrive without the 0.98 headroom of the shared callbacks.
  const auto reference = kal::test::convert_dsd_file(file, kal::core::dsd::plan_for(dsd64, AudioQualityProfile::Low));
  const auto got = port->last_capture()->snapshot();
  // The output may add silence after the track, so the capture may be longer, but its beginning
  // must match sample for sample.
  ASSERT_GE(got.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(got[i], reference[i]) << i;
}

// One tone cut inside a block and between two PCM samples into two DSF
// files: with the second announced, the first goes on into it on the same
// output, sample for sample as the uncut file plays alone.
TEST_F(DsdPlayback, AnAnnouncedDsdFileFollowsWithoutAGap) {
  namespace preload = kal::core::audio_player::preload;
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Low);
  NullPortSettings settings;
  settings.exclusive_wanted = true;
  settings.device_name = "Kal Card";
  configure(settings);
  const auto audio = kal::test::dsd_sines(dsd64, 1.5, {1000.0, 1000.0}, 0.5);
  // 123881 bytes: 1001 into the 31st block of 4096, and 1 past a multiple of 8. The join therefore
  // has to carry both a partly filled block and a half-gathered PCM sample from one file to the
  // next.
  const std::size_t cut = 30 * 4096 + 1001;  // bytes per channel; Low takes 8 a sample
  std::vector<kal::test::ByteVector> head, tail;
  for (const auto& channel : audio) {
    head.emplace_back(channel.begin(), channel.begin() + static_cast<long>(cut));
    tail.emplace_back(channel.begin() + static_cast<long>(cut), channel.end());
  }
  const fs::path whole = files_dir() / "join-whole.dsf", first = files_dir() / "join-1.dsf",
                 second = files_dir() / "join-2.dsf";
  kal::test::write_bytes(whole, kal::test::make_dsf_of(audio, dsd64));
  kal::test::write_bytes(first, kal::test::make_dsf_of(head, dsd64));
  kal::test::write_bytes(second, kal::test::make_dsf_of(tail, dsd64));

  // The uncut file plays before anything is announced, on the same road and profile, and its
  // capture is what the joined playback must equal.
  play_to_end(whole.string());
  const auto alone = port->last_capture()->snapshot();
  ASSERT_GT(alone.size(), 2u * 44100);

  // Announced before the first file starts, so it is known well before that file's decoding
  // reaches its end.
  preload::announce_next(second.string());
  play_to_end(first.string());
  // Read right after the playback, before anything else can change the global announcement.
  const auto announced = preload::announced_next();
  const auto joined = port->last_capture()->snapshot();
  // Equal length rules out a gap or a lost tail. Equal samples rule out a restarted filter or a
  // new fade-in at the cut.
  ASSERT_EQ(joined.size(), alone.size());
  for (std::size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(joined[i], alone[i]) << i;

  EXPECT_EQ(events.payloads("track-advanced"), std::vector<std::string>{"\"" + second.string() + "\""});
  EXPECT_EQ(events.payloads("playback-ended"),
            (std::vector<std::string>{"\"" + whole.string() + "\"", "\"" + second.string() + "\""}));
  EXPECT_TRUE(log.contains("🔗 Enchaînement sans blanc → " + second.string()));
  EXPECT_EQ(announced, std::nullopt);        // taken by the join
  EXPECT_EQ(port->dsd_probes().size(), 2u);  // one card opened per playback
  // The session now tells the length of the second file alone. The part before the cut, 123881 × 8
  // bits at 2822400 Hz, is about 0.351 s and no longer counts.
  EXPECT_NEAR(player.current_session()->duration(), static_cast<double>((audio[0].size() - cut) * 8) / dsd64,
              1e-9);
}

TEST_F(DsdPlayback, AProbeRefusalFallsBackToTheSharedOutputWithItsReason) {
  NullPortSettings settings;
  settings.exclusive_wanted = true;
  // The card is wanted but the probe refuses it. The playback must go on over the shared output
  // and pass the reason to the pipeline report.
  settings.dsd_probe_refusal = ao::FallbackReason::FormatRefuse;
  configure(settings);
  play_to_end(dsd_sine("tone-0.3s.dsf", 0.3).string());
  const std::string pipeline = events.first_payload("playback-pipeline");
  EXPECT_TRUE(has(pipeline, "\"repli\":\"format_refuse\"")) << pipeline;
  EXPECT_TRUE(has(pipeline, "\"backend\":\"Shared system output\"")) << pipeline;
  EXPECT_EQ(host->streams().size(), 1u);

  // Minimal never tries the card.
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Minimal);
  play_to_end(dsd_sine("tone-0.3s.dsf", 0.3).string());
  // Still the single probe of the first playback, although the exclusive output is wanted here
  // too.
  EXPECT_EQ(port->dsd_probes().size(), 1u);
}

TEST_F(DsdPlayback, MinimalDecodesTheWholeFileAndSeeksAtOnceEvenPaused) {
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Minimal);
  const fs::path file = dsd_sine("tone-3s.dsf", 3.0);
  start(file.string());
  const auto record = stream_record();
  ASSERT_TRUE(log.wait_for("📦 [DSD-FullBuffer]", kal::test::event_deadline));
  ASSERT_TRUE(record->wait_samples(48000 / 4 * 2, kal::test::event_deadline));
  player.toggle_pause();
  player.request_seek(2.0);
  // The position must be exactly 2.0 while paused: it is set by the seek itself and does not wait
  // for the device to take more samples.
  ASSERT_TRUE(wait_until([&] { return player.position() == 2.0; }));
  // 2.0 s × 48000 = 96000 frames, and the cursor counts samples, so twice that.
  EXPECT_TRUE(log.contains("⏩ [DSD-FullBuffer] Seek → 2.00s (96000 frames, cursor=192000)"));
  // Whatever was captured up to here belongs to the time before the resume. The search for the
  // tone's new start begins at this index.
  const std::size_t paused_at = record->snapshot().size();
  player.toggle_pause();
  wait_idle();
  EXPECT_EQ(events.count("playback-ended"), 1);

  // After the pause, one second of tone from the target to the end.
  const auto samples = record->snapshot();
  std::size_t first = paused_at;
  while (first < samples.size() && samples[first] == 0.0f) ++first;
  const std::size_t last = last_nonzero(samples);
  // From 2.0 s to the end of a 3 s file is 48000 frames. The slack is 2400 + 2048 = 4448 frames.
  EXPECT_NEAR(static_cast<double>(last - first) / 2.0, 48000.0, 24000.0 / 10.0 + 2048);

  // The pre-decode may end before the first report; any report is of this file.
  std::uint64_t decoded = 0;
  for (const auto& progress : events.payloads("playback-preparing-progress")) {
    // 3 s × 48000 frames × 2 channels × 4 bytes per float = 1152000.
    EXPECT_TRUE(has(progress, "\"total_bytes\":1152000")) << progress;
    // Cuts out the first number, between the first colon and the first comma, which is
    // decoded_bytes. It may stand still from one report to the next but never fall.
    const auto at = progress.find(':') + 1;
    const std::uint64_t now = std::stoull(progress.substr(at, progress.find(',') - at));
    EXPECT_GE(now, decoded);
    decoded = now;
  }
  const std::string pipeline = events.first_payload("playback-pipeline");
  EXPECT_TRUE(has(pipeline, "\"dsd_filter_taps\":256")) << pipeline;
  EXPECT_TRUE(has(pipeline, "\"intermediate_pcm_rate\":44100")) << pipeline;
  // 24000 frames are half a second, ten times the buffer the High profile asked for above.
  EXPECT_EQ(host->streams().at(0).config.buffer_frames, std::optional<std::uint32_t>(24000));
  EXPECT_TRUE(log.contains("full_decode=true"));
}

TEST(DsdPreparingProgress, CountsBytesOfTheWholeFile) {
  using kal::core::audio_player::preparing_progress;
  // The first argument counts samples, at 4 bytes each: 1000 samples are 4000 bytes.
  EXPECT_EQ(preparing_progress(1000, 48000, 3.0, 2), "{\"decoded_bytes\":4000,\"total_bytes\":1152000}");
  EXPECT_EQ(preparing_progress(0, 48000, 180.0, 2), "{\"decoded_bytes\":0,\"total_bytes\":69120000}");
  // A negative duration gives a total of 0 instead of a negative or wrapped number.
  EXPECT_EQ(preparing_progress(0, 48000, -1.0, 2), "{\"decoded_bytes\":0,\"total_bytes\":0}");
}

TEST_F(DsdPlayback, MinimalStreamsAFileAboveTheMemoryCeiling) {
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Minimal);
  // One second of 48000 Hz stereo floats takes 384000 bytes, which is over this ceiling, so the
  // file is streamed through the ring rather than decoded whole.
  services->memory_ceiling = 100000;
  play_to_end(dsd_sine("tone-1s.dsf", 1.0).string());
  EXPECT_TRUE(log.contains("full_decode=false"));
  // The ring holds 2.0 s × 48000 × 2 = 192000 samples.
  EXPECT_TRUE(log.contains("🔁 [DSD] Ring buffer : 2.0s (192000 samples, profile Minimal, full_decode=false)"));
  EXPECT_FALSE(log.contains("Pré-décodage"));
  EXPECT_EQ(events.count("playback-preparing-progress"), 0);
  EXPECT_EQ(events.count("playback-ended"), 1);
  EXPECT_EQ(host->streams().at(0).config.buffer_frames, std::optional<std::uint32_t>(24000));
  const auto samples = host->last_record()->snapshot();
  EXPECT_NEAR(static_cast<double>(last_nonzero(samples)) / 2.0, 48000.0, 24000.0);
}

// The device of a null port and its clocked host; the card, its probe and
// the exclusive output are the program's, on a private ALSA configuration.
class CardPort final : public ao::OutputPort {
 public:
  // Builds both ports: the null one answers for the device and the shared output, the program's
  // own for the exclusive road. The environment is moved into the latter, so its card lookup and
  // ALSA settings apply there only.
  CardPort(NullPortSettings settings, ao::ExclusiveEnv env)
      : null_(std::move(settings)), program_(ao::make_output_port(std::move(env))) {}

  bool host_is_alsa() override { return false; }
  kal::Result<ao::ChosenDevice> choose(const std::optional<std::string>& name) override { return null_.choose(name); }
  bool exclusif_au_rate_source(const std::string&, std::uint32_t, std::uint16_t) override { return false; }
  // Asked of the program's port, like the probe and the opening of the card, so these three
  // answers belong to the same code.
  bool exclusive_wanted() override { return program_->exclusive_wanted(); }
  std::expected<ao::PcmOutput, ao::AudioOutputError> create_pcm_output(
      bool exclusive, std::uint16_t channels, kal::platform::audio::OutputDevice device,
      kal::platform::audio::StreamConfig config, std::string label, std::string device_name,
      ao::PlaybackAtomics atomics, ao::DecodeSharedState state, ao::RingReader<float> reader) override {
    return null_.create_pcm_output(exclusive, channels, std::move(device), config, std::move(label),
                                   std::move(device_name), std::move(atomics), std::move(state), std::move(reader));
  }
  std::unique_ptr<ao::AudioOutput> create_airplay_output(const kal::core::sender::Receiver& receiver,
                                                         ao::PlaybackAtomics atomics, ao::DecodeSharedState state,
                                                         ao::RingReader<float> reader) override {
    return null_.create_airplay_output(receiver, std::move(atomics), std::move(state), std::move(reader));
  }
  std::shared_ptr<kal::platform::audio::Host> dsd_host() override { return null_.dsd_host(); }
  std::expected<ao::DsdCard, ao::FallbackReason> probe_dsd_exclusive(const std::vector<std::string>& candidates,
                                                                     std::uint32_t rate,
                                                                     std::uint16_t channels) override {
    // Probe and open must go to the same port, as the card found here is handed back to
    // open_dsd_exclusive.
    return program_->probe_dsd_exclusive(candidates, rate, channels);
  }
  std::expected<std::unique_ptr<ao::AudioOutput>, ao::AudioOutputError> open_dsd_exclusive(
      const ao::DsdCard& card, std::string device_name, std::uint32_t rate, std::uint16_t channels,
      ao::RingReader<float> reader, ao::PlaybackAtomics atomics, ao::Cell<bool> flush) override {
    return program_->open_dsd_exclusive(card, std::move(device_name), rate, channels, std::move(reader),
                                        std::move(atomics), std::move(flush));
  }

 private:
  NullOutputPort null_;
  std::shared_ptr<ao::OutputPort> program_;
};

std::vector<std::int32_t> s32_samples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // Bytes after the last whole 4-byte sample are dropped. A file that cannot be opened gives an
  // empty vector, which the size checks of the callers then catch.
  std::vector<std::int32_t> out(bytes.size() / 4);
  // Copied rather than read through a cast pointer, which would break the aliasing rules. The
  // bytes are taken in the machine's own order.
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

class DsdOnCard : public DsdPlayback {
 protected:
  void SetUp() override {
    // The base comes first because it installs a plain null port; use_card() later puts a CardPort
    // in its place.
    DsdPlayback::SetUp();
    ao::preference::WASAPI_EXCLUSIVE.store(true);
    ao::preference::SHARED_ONLY.store(false);
  }
  void TearDown() override {
    // The player is stopped by the base before the preference goes back, so no running playback
    // sees it change.
    DsdPlayback::TearDown();
    ao::preference::WASAPI_EXCLUSIVE.store(false);
  }
  // "Kal Test Card" on a hw:0 behind `slave`, or no card at all.
  void use_card(const fs::path& dir, bool card, std::optional<kal::test::KaltestPcm> slave) {
    fs::create_directories(dir / "root/dev/snd");
    alsa.reset();  // its end restores the variable it found
    // The old configuration has to be gone before this one is built. With a plain assignment the
    // new one would be made first, and the old one's end would then overwrite the variable it had
    // just set.
    alsa = std::make_unique<kal::test::AlsaConfig>(dir, std::vector<kal::test::FilePcm>{},
                                                   kal::test::HwPcm{dir, std::move(slave)});
    // The environment keeps only a pointer to this cache, so it is static to outlive the port. It
    // is shared by successive calls.
    static kal::core::dsd::dop_alsa::SoundServerNames names;
    ao::ExclusiveEnv env;
    env.root = dir / "root";
    env.lookup.cards = [card] {
      if (!card) return std::vector<kal::platform::alsa::CardName>{};
      return std::vector<kal::platform::alsa::CardName>{{0, "Kal Test Card"}};
    };
    env.lookup.pw_dump = {};
    env.lookup.cache = &names;
    env.alsa.reserve = ao::exclusive_alsa::reserve_nothing;
    // Few tries with short pauses keep the busy case quick: about 30 ms of waiting at most.
    env.alsa.busy_attempts = 3;
    env.alsa.busy_pause = 10ms;
    NullPortSettings settings;
    // Must be the name the card list gives for card 0, or the lookup would find no card to match
    // the device.
    settings.device_name = "Kal Test Card";
    // When the card is refused, the fallback streams go to the fixture's host, where the tests can
    // count them.
    settings.dsd_host = host;
    services->outputs = std::make_shared<CardPort>(settings, std::move(env));
  }

  std::unique_ptr<kal::test::AlsaConfig> alsa;
};

TEST_F(DsdOnCard, LowPlaysTheConverterOutputBitForBitOnTheCard) {
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Low);
  kal::test::TempDir dir;
  use_card(dir.path(), true, kal::test::KaltestPcm{.paced = true});
  const fs::path file = dsd_sine("tone-1s.dsf", 1.0);
  play_to_end(file.string());

  const std::string pipeline = events.first_payload("playback-pipeline");
  EXPECT_TRUE(has(pipeline, "\"backend\":\"ALSA exclusive (hw:)\"")) << pipeline;
  EXPECT_TRUE(has(pipeline, "\"repli\":null")) << pipeline;
  EXPECT_EQ(events.count("playback-ended"), 1);
  EXPECT_TRUE(host->streams().empty());

  const auto reference = kal::test::convert_dsd_file(file, kal::core::dsd::plan_for(dsd64, AudioQualityProfile::Low));
  // One second at 44100 Hz stereo is about 88200 samples. The floor makes sure the comparison
  // below is not run on a nearly empty reference.
  ASSERT_GT(reference.size(), 80000u);
  const auto got = s32_samples(kal::test::hw_capture(dir.path(), 0));
  ASSERT_GE(got.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // Worked in double because a float cannot hold 2147483647. A sample of 1.0 scales to
    // 2147483648, one above the range, and is clamped; −1.0 gives −2147483648 and fits.
    const double scaled = std::clamp(std::round(static_cast<double>(reference[i]) * 2147483648.0), -2147483648.0,
                                     2147483647.0);
    ASSERT_EQ(got[i], static_cast<std::int32_t>(scaled)) << i;
  }
  // After the track the card may be fed silence to fill its last period, but nothing else.
  for (std::size_t i = reference.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
}

TEST_F(DsdOnCard, ACardThatCannotTakeTheStreamGivesTheSharedOutputAndItsReason) {
  struct Case {
    const char* repli;
    bool card;
    std::optional<kal::test::KaltestPcm> slave;
  };
  // Declared before the cases because the busy one keeps a file path inside this directory.
  kal::test::TempDir dir;
  // Each row meets a different refusal: no card in the list, a card limited to 48000 Hz when the
  // High profile needs 88200, and a card busy 1000 times when only 3 tries are made.
  const std::vector<Case> cases = {
      {"appareil_introuvable", false, std::nullopt},
      {"format_refuse", true, kal::test::KaltestPcm{.rate_max = 48000}},
      {"appareil_occupe", true, kal::test::KaltestPcm{.busy_file = dir.path() / "busy", .busy_count = 1000}},
  };
  const fs::path file = dsd_sine("tone-0.3s.dsf", 0.3);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repli);
    // A directory of its own for each case, so that neither the ALSA configuration nor a capture
    // is carried over to the next.
    const fs::path here = dir.path() / std::to_string(n++);
    use_card(here, c.card, c.slave);
    const auto before = events.count("playback-pipeline");
    play_to_end(file.string());
    const auto pipelines = events.payloads("playback-pipeline");
    ASSERT_EQ(static_cast<int>(pipelines.size()), before + 1);
    EXPECT_TRUE(has(pipelines.back(), std::string("\"repli\":\"") + c.repli + "\"")) << pipelines.back();
    EXPECT_TRUE(has(pipelines.back(), "\"backend\":\"Shared system output\"")) << pipelines.back();
    // One end event per case so far: a refused card must not cost the playback its normal end.
    EXPECT_EQ(events.count("playback-ended"), n);
  }
}

TEST_F(DsdOnCard, ACardLostWhilePlayingEndsThePlaybackWithItsError) {
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Low);
  kal::test::TempDir dir;
  // The card accepts a few periods before its writes fail, so the error arrives in the middle of a
  // playback and not when the card is opened.
  use_card(dir.path(), true, kal::test::KaltestPcm{.fail_after_periods = 8, .paced = true});
  play_to_end(dsd_sine("tone-5s.dsf", 5.0).string());
  EXPECT_TRUE(log.contains("❌ Erreur lecture fichier: writei S32")) ;
  EXPECT_TRUE(log.contains("🧵 DSD playback thread terminé"));
  // A lost card ends the playback as a failure, so no end event tells the listener that the track
  // was completed.
  EXPECT_EQ(events.count("playback-ended"), 0);
  EXPECT_FALSE(player.current_session()->stop_requested.load());
}

// A card that takes nothing for 3 s in the middle of the track: the playback
// ends once the card was written every converted frame; past the stall limit
// it fails with the stall and sends no end.
TEST_F(DsdOnCard, ACardThatStallsGetsTheWholeTrackOrFailsPastTheLimit) {
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> stall_limit;
  };
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Low);
  const fs::path file = dsd_sine("tone-3s.dsf", 3.0);
  const auto reference =
      kal::test::convert_dsd_file(file, kal::core::dsd::plan_for(dsd64, AudioQualityProfile::Low));
  ASSERT_GT(reference.size(), 240000u);
  // Half way through the track's frames; the decoding is over by then.
  const auto middle = static_cast<unsigned>(reference.size() / 4);
  kal::test::TempDir dir;
  int n = 0;
  for (const Case& c : {Case{"a 3 s stall", std::nullopt}, Case{"past the limit", 1s}}) {
    SCOPED_TRACE(c.what);
    const fs::path here = dir.path() / std::to_string(n++);
    use_card(here, true, kal::test::KaltestPcm{.paced = true, .stall_at = middle, .stall_ms = 3000});
    // Set on both passes, since the services object is kept and the default would otherwise not
    // come back after a changed limit.
    services->stall_limit = c.stall_limit.value_or(kal::core::audio_player::default_stall_limit);
    // The log and the count of end events run on across the cases, so one is cleared and the other
    // read before the playback starts.
    log.clear();
    const auto ended = events.count("playback-ended");
    play_to_end(file.string());
    EXPECT_TRUE(has(events.last_payload("playback-pipeline"), "\"backend\":\"ALSA exclusive (hw:)\""));
    if (c.stall_limit) {
      // The card takes nothing for 3 s, three times the limit of this case, so the playback must
      // give up during the stall.
      EXPECT_TRUE(log.contains("❌ Erreur lecture fichier: sortie audio bloquée : rien pris depuis 1 s"));
      EXPECT_EQ(events.count("playback-ended"), ended);
      continue;
    }
    EXPECT_EQ(events.count("playback-ended"), ended + 1);
    const auto got = s32_samples(kal::test::hw_capture(here, 0));
    // The samples around the stall are compared as well, so a frame dropped or written twice when
    // the card resumes shifts the rest and fails.
    ASSERT_GE(got.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const double scaled = std::clamp(std::round(static_cast<double>(reference[i]) * 2147483648.0),
                                       -2147483648.0, 2147483647.0);
      ASSERT_EQ(got[i], static_cast<std::int32_t>(scaled)) << i;
    }
  }
}

// The program's own port on a null sink of a sound server, recorded from
// its monitor.
TEST(DsdSoundServer, TheToneReachesTheSinkAtItsLevelAndLength) {
  namespace engine = kal::core::audio_output::shared_engine;
  engine::set_host_factory(nullptr);  // a connection to this test's server
  const kal::test::NullSink sink{"dsd_sink", "DSD Sink", "Vendor"};
  // The server must be running before the port is made and the first stream connects to it.
  kal::test::SoundServer server(kal::test::SoundServerKind::PulseAudio, {sink});
  server.set_default_sink(sink.name);
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
  kal::core::audio_player::replay_gain::CURRENT_FACTOR.store(1.0f);

  auto services = std::make_shared<PlaybackServices>();
  // Called without an environment, so this is the port the program builds for itself, with its
  // real device choice and shared engine.
  services->outputs = ao::make_output_port();
  services->play_dsd_file_thread = kal::core::audio_player::play_dsd_file_thread;
  AudioPlayer player;
  player.set_volume(100);
  kal::test::PlayerEvents events;
  // Long enough for a stretch free of underruns on a loaded machine.
  constexpr double tone_seconds = 5.0;
  const fs::path file = dsd_sine("tone-5s.dsf", tone_seconds);

  auto recording = server.record(sink.name);
  // The sink runs once its monitor delivers: a tenth of a second recorded.
  ASSERT_TRUE(
      wait_until([&] { return recording->bytes() >= 4800 * 2 * sizeof(float); }, kal::test::event_deadline, 2ms));
  // Set back by the tenth of a second already recorded, so that the time since this point matches
  // the length of the recording.
  const auto recording_from = std::chrono::steady_clock::now() - std::chrono::milliseconds(100);
  auto started = player.play_file(file.string(), events.emitter(), make_play_thread(services));
  ASSERT_TRUE(started && *started);
  const auto session = player.current_session();
  ASSERT_TRUE(wait_until([&] { return !session->thread_running.load(); }));
  EXPECT_EQ(events.count("playback-ended"), 1);
  // The recorder may lag: wait until it holds everything up to half a second past the end.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_from).count();
  // Seconds to bytes: 48000 frames, each of two 4-byte floats. The frames are rounded down before
  // the multiplication, so the result stays on a frame boundary.
  const auto wanted = static_cast<std::uintmax_t>((seconds + 0.5) * 48000.0) * 2 * sizeof(float);
  ASSERT_TRUE(wait_until([&] { return recording->bytes() >= wanted; }));
  const auto samples = recording->stop();
  // The connection is closed while the server still runs, as the server goes away at the end of
  // the test.
  engine::close();
  engine::set_host_factory(nullptr);

  const std::string pipeline = events.first_payload("playback-pipeline");
  EXPECT_TRUE(has(pipeline, "\"device_name\":\"DSD Sink\"")) << pipeline;
  std::size_t first = 0;
  while (first < samples.size() && samples[first] == 0.0f) ++first;
  const std::size_t last = last_nonzero(samples);
  ASSERT_GT(last, first);
  // A loaded machine may make the server play silence meanwhile (an
  // underrun): such gaps (runs of 16 zero frames or more, which the tone
  // never has) do not count, and the tone is measured on the longest
  // stretch between them.
  struct Stretch {
    std::size_t from = 0, to = 0;
  };
  // Starts with one empty stretch at the first sound, so back() is valid from the first pass of
  // the loop.
  std::vector<Stretch> stretches{{first, first}};
  std::size_t gaps = 0;
  for (std::size_t i = first; i < last;) {
    std::size_t zeros = i;
    while (zeros < last && samples[zeros] == 0.0f) ++zeros;
    // 32 samples are 16 stereo frames. A shorter run of zeros is part of the tone and stays inside
    // the current stretch.
    if (zeros - i >= 32) {
      gaps += zeros - i;
      stretches.push_back({zeros, zeros});
    }
    // At a nonzero sample the zero run is empty and zeros equals i, so i + 1 is what moves the
    // loop on. After a run it jumps straight to the run's end.
    i = std::max(zeros, i + 1);
    stretches.back().to = i;
  }
  // After an underrun the server either drops what came late or plays it
  // after the gap: the tone spans at least its length, gaps included, and at
  // most its length without them. A lost end or a repeated stretch shows.
  const double span = static_cast<double>(last - first) / 2.0;
  // At least 240000 − 2400 = 237600 frames from first to last sound.
  EXPECT_GE(span, 48000.0 * tone_seconds - 2400.0) << stretches.size() << " stretches";
  // With the gaps taken out, at most 242400 frames, so a part played twice would show.
  EXPECT_LE(span - static_cast<double>(gaps) / 2.0, 48000.0 * tone_seconds + 2400.0)
      << stretches.size() << " stretches";
  const Stretch longest = *std::max_element(stretches.begin(), stretches.end(), [](const Stretch& x, const Stretch& y) {
    return x.to - x.from < y.to - y.from;
  });
  // One analysis window, after the fade-in when the stretch is the first.
  ASSERT_GE(longest.to - longest.from, 2u * (16384 + (longest.from == first ? 4800u : 0u)))
      << stretches.size() << " stretches";
  // Cut out as a buffer of its own, so the measurement below cannot reach into a gap.
  const std::vector<float> played(samples.begin() + static_cast<long>(longest.from),
                                  samples.begin() + static_cast<long>(longest.to));
  for (std::size_t channel : {0u, 1u}) {
    // The 4800 frames are skipped only in the stretch that starts with the track, which is the one
    // holding the fade-in.
    const auto tone = kal::test::measure_tone(kal::test::channel_of(played, 2, channel), 48000.0, 1000.0,
                                              longest.from == first ? 4800 : 0);
    EXPECT_NEAR(tone.level_db, 20.0 * std::log10(0.5 * 0.98), 0.05) << channel;
    EXPECT_GE(tone.snr_db, 90.0) << channel;
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
