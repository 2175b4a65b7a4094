// Whole playbacks through the play and decoder threads into a capture
// output: files made by ffmpeg and sox in the run, compared with ffmpeg's own
// decode of the same file; seeks, events, errors and the profiles' numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/live/live.hpp"
#include "core/sender/sender.hpp"
#include "platform/ffmpeg/byte_source.hpp"
#include "support/audio_fixtures.hpp"
#include "support/capture_output.hpp"
#include "support/deadline.hpp"
#include "support/log_lines.hpp"
#include "support/null_output_port.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::core::audio_player::AudioPlayer;
using kal::core::audio_player::make_play_thread;
using kal::core::audio_player::PlaybackServices;
using kal::core::audio_player::PlayContext;
using kal::core::audio_player::StreamErrorCounter;
using kal::core::audio_quality::AudioQualityProfile;
using kal::test::AudioFixture;
using kal::test::CaptureRecord;
using kal::test::NullOutputPort;
using kal::test::NullPortSettings;

// Upper bound for the waits in these tests, not a measured time: a passing run goes on as soon as
// its condition holds. It is generous so that a loaded machine does not turn a slow decode into a
// failure.
constexpr auto deadline = std::chrono::milliseconds(60000);

// One emitted event. The payload is kept as the JSON text that was sent, so a path arrives with
// its quotes and a flag as the word true or false.
struct Event {
  std::string name;
  std::string payload;
};

// Collects what the player emits on its own threads while the test thread reads. The mutex guards
// both the list and the handler, and readers get copies. The emitter holds a bare pointer to this
// object, so the playback must be over before the object goes; the fixture's TearDown stops the
// player first.
class Events {
 public:
  kal::helper::event::Emitter emitter() {
    return [this](std::string_view name, std::string payload) {
      {
        std::lock_guard lock(mutex_);
        list_.push_back(Event{std::string(name), std::move(payload)});
        // The handler runs with the mutex held, on the emitting thread. It must not call list,
        // names, payload_of, wait_for or on_event of the same object, since the mutex is not
        // recursive. Its argument refers to the list's last element, so it must be copied if it is
        // kept past the call.
        if (on_event_) on_event_(list_.back());
      }
      // Notified after the lock's scope has closed, so a woken waiter does not run straight into a
      // mutex still held here.
      changed_.notify_all();
    };
  }
  // Returns a copy so that callers can walk it while another thread still appends.
  std::vector<Event> list() const {
    std::lock_guard lock(mutex_);
    return list_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // The preparing event is sent with true and then with false; its payload is joined to the name
    // so that an ordered list of names tells the two apart.
    for (const auto& e : list()) out.push_back(e.name == "playback-preparing" ? e.name + " " + e.payload : e.name);
    return out;
  }
  std::string payload_of(const std::string& name) const {
    // The first match wins, and an absent event gives an empty string. After several playbacks
    // this is the oldest payload, so tests that replay compare the list's tail or count payloads
    // instead.
    for (const auto& e : list()) {
      if (e.name == name) return e.payload;
    }
    return "";
  }
  // Waits until an event `name` came after the first `after` events.
  bool wait_for(const std::string& name, std::size_t after, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first sleep, so an event that came before the call is
    // found at once. It returns false only when the time has run out and the event is still not
    // there.
    return changed_.wait_for(lock, deadline, [&] {
      // The caller passes the list's size taken before the action. With 5 events already there,
      // index 5 is the first that can match, so the same event from an earlier playback is not
      // taken for the new one. An index past the end just keeps waiting.
      for (std::size_t i = after; i < list_.size(); ++i) {
        if (list_[i].name == name) return true;
      }
      return false;
    });
  }
  void on_event(std::function<void(const Event&)> f) {
    std::lock_guard lock(mutex_);
    on_event_ = std::move(f);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> list_;
  std::function<void(const Event&)> on_event_;
};

// A file source read in a thousand slices, each after a pause: decoding
// takes two seconds at least, so seeks land outside what is decoded.
class SlowSource final : public kal::platform::ffmpeg::ByteSource {
 public:
  // The opened result is dereferenced unchecked, so the path must be an existing file.
  explicit SlowSource(const fs::path& path) : file_(std::move(*kal::platform::ffmpeg::FileSource::open(path))) {
    // A 2,000,000 byte file gives slices of 2000 bytes, hence at least 1000 reads of 2 ms each. A
    // file under 1000 bytes, or one of unknown size, still gets slices of one byte, since a slice
    // of zero would ask for nothing and never get on.
    slice_ = std::max<std::size_t>(1, static_cast<std::size_t>(file_->size().value_or(1000) / 1000));
  }
  kal::Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    std::this_thread::sleep_for(2ms);
    // A read gives back fewer bytes than were asked for when the request is larger than the slice,
    // so the caller has to loop until it has enough. The cap is what spreads the file over many
    // pauses.
    return file_->read_at(offset, buffer, std::min(size, slice_));
  }
  std::optional<std::uint64_t> size() override { return file_->size(); }

 private:
  std::unique_ptr<kal::platform::ffmpeg::FileSource> file_;
  std::size_t slice_ = 1;
};

// Plays files with the real play thread into a port that records what the output receives. A test
// sets the port with configure, starts a playback, waits for the play thread to end and then reads
// the capture, the events and the log. Events pile up over the playbacks of one test, while
// configure puts in a new port.
class PlayThread : public ::testing::Test {
 protected:
  void TearDown() override {
    // Stopped before the settings below change, and before the members go: events is declared
    // after player, so it is destroyed first, and a running playback would still emit into it.
    player.stop();
    // The profile and the selected receiver live outside the fixture, so a test that changed them
    // would leak into the next. Tests that set no profile, such as the one on event order, count
    // on High.
    kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
    kal::core::sender::select(std::nullopt);
  }

  // Call it before start. The port is new on each call, so the captures and requests read
  // afterwards belong to playbacks made since then.
  void configure(NullPortSettings settings) {
    port = std::make_shared<NullOutputPort>(std::move(settings));
    services->outputs = port;
  }

  // Plays `path` and waits until the play thread has wound down.
  void play_to_end(const std::string& path) {
    start(path);
    wait_idle();
  }
  void start(const std::string& path) {
    auto started = player.play_file(path, events.emitter(), make_play_thread(services));
    // Two checks in one: the call must not have failed, and it must have answered true. An ASSERT
    // in a helper leaves only the helper, so the test body goes on after a failure here.
    ASSERT_TRUE(started && *started);
  }
  void wait_idle() {
    // The session is held by this local pointer, so the flag can still be polled after the player
    // has let go of it.
    const auto session = player.current_session();
    ASSERT_NE(session, nullptr);
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (session->thread_running.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    // Returning means that the thread's running flag is down, not that the last events are out: an
    // error event can still follow, and tests that need it wait for it by name.
    ASSERT_FALSE(session->thread_running.load()) << "the playback did not end";
  }
  // Asks the port again on each call, so after several playbacks through one port it gives the
  // newest record. Take it after the playback meant, not before.
  std::shared_ptr<CaptureRecord> capture() const { return port->last_capture(); }

  kal::test::LogLines log;
  std::shared_ptr<PlaybackServices> services = std::make_shared<PlaybackServices>();
  std::shared_ptr<NullOutputPort> port;
  AudioPlayer player;
  Events events;
};

// Makes the test file and gives its path. A failure is recorded with its text but does not end the
// test, so what follows may still run on a missing file.
fs::path fixture(AudioFixture f) {
  std::string error;
  const fs::path path = kal::test::make_audio_fixture(f, &error);
  EXPECT_EQ(error, "");
  return path;
}

// Without a name of its own the file is named after its parameters: 0.5 s at 44100 Hz in stereo
// gives flac-44100-2-5.flac. The duration is cut to tenths of a second, so 0.31 s and 0.38 s would
// share one name; pass a name when that matters.
AudioFixture flac(double seconds, int rate = 44100, int channels = 2, std::string name = "") {
  AudioFixture f;
  f.codec = "flac";
  f.extension = "flac";
  f.seconds = seconds;
  f.sample_rate = rate;
  f.channels = channels;
  f.name = name.empty() ? "flac-" + std::to_string(rate) + "-" + std::to_string(channels) + "-" +
                              std::to_string(static_cast<int>(seconds * 10)) + ".flac"
                        : name;
  return f;
}

// The expected samples: interleaved floats from ffmpeg's own decode. Options in the first list
// concern the input, such as a seek or a choice of decoder, and those in the second the output,
// such as a resampling filter.
std::vector<float> reference(const fs::path& file, const std::vector<std::string>& in = {},
                             const std::vector<std::string>& out = {}) {
  std::string error;
  auto samples = kal::test::ffmpeg_f32le(file, &error, in, out);
  EXPECT_EQ(error, "");
  return samples;
}

// The first index where two sample lists differ, or -1 when one starts the other.
long first_difference(const std::vector<float>& a, std::size_t a_from, const std::vector<float>& b, std::size_t b_from,
                      std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Running out of either list counts as a difference at that index: with 10 and 12 samples and
    // a count of 12 the answer is 10. So -1 means that both lists really hold that many equal
    // samples from their offsets on.
    if (a_from + i >= a.size() || b_from + i >= b.size()) return static_cast<long>(i);
    // Compares the bits, not the values: 0.0 and -0.0 differ, and a NaN equals the same NaN. This
    // is what lets the tests ask for an exact decode rather than a near one.
    if (std::memcmp(&a[a_from + i], &b[b_from + i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return -1;
}

TEST_F(PlayThread, FormatsPlayExactlyAsFfmpegDecodesThem) {
  struct Case {
    const char* name;
    AudioFixture fixture;
    // Input options for the reference decode alone. They make ffmpeg use a given decoder and
    // sample format; the player is not told of them.
    std::vector<std::string> ffmpeg_in;
  };
  auto make = [](const char* name, std::string codec, std::string ext, int rate, int channels,
                 std::vector<std::string> args = {}, bool sox = false) {
    AudioFixture f;
    f.codec = std::move(codec);
    f.extension = std::move(ext);
    f.sample_rate = rate;
    f.channels = channels;
    f.codec_args = std::move(args);
    f.sox = sox;
    f.name = std::string("play-") + name + "." + f.extension;
    return f;
  };
  // The opus reference is forced onto libopus with float output, because ffmpeg's built-in opus
  // decoder need not give the same bits. The list also varies sample width, byte order, rate and
  // channel count, down to mono at 8000 Hz and up to six channels at 96000 Hz.
  const std::vector<Case> cases = {
      {"flac16", make("flac16", "flac", "flac", 44100, 2), {}},
      {"flac24-96-51", make("flac24-96-51", "flac", "flac", 96000, 6, {"-sample_fmt", "s32"}), {}},
      {"alac", make("alac", "alac", "m4a", 44100, 2), {}},
      {"mp3", make("mp3", "libmp3lame", "mp3", 44100, 2), {}},
      {"aac", make("aac", "aac", "m4a", 44100, 2), {}},
      {"vorbis", make("vorbis", "libvorbis", "ogg", 44100, 2), {}},
      {"opus", make("opus", "libopus", "opus", 48000, 2), {"-request_sample_fmt", "flt", "-c:a", "libopus"}},
      {"wav-s16", make("wav-s16", "pcm_s16le", "wav", 44100, 2), {}},
      {"wav-s24", make("wav-s24", "pcm_s24le", "wav", 44100, 2), {}},
      {"wav-u8", make("wav-u8", "pcm_u8", "wav", 44100, 2), {}},
      {"wav-f64", make("wav-f64", "pcm_f64le", "wav", 44100, 2), {}},
      {"wav-alaw", make("wav-alaw", "pcm_alaw", "wav", 8000, 1), {}},
      {"adpcm", make("adpcm", "adpcm_ms", "wav", 44100, 2), {}},
      {"aiff", make("aiff", "pcm_s16be", "aiff", 44100, 2), {}},
  };
  std::vector<AudioFixture> all;
  for (const auto& c : cases) all.push_back(c.fixture);
  ASSERT_EQ(kal::test::make_audio_fixtures(all), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = fixture(c.fixture);
    NullPortSettings settings;
    // The output takes the file's own rate and channel count, so nothing is resampled or mixed on
    // the way and the samples can be required to match bit for bit.
    settings.rate = static_cast<std::uint32_t>(c.fixture.sample_rate);
    settings.channels = static_cast<std::uint16_t>(c.fixture.channels);
    configure(settings);
    play_to_end(file.string());
    ASSERT_NE(capture(), nullptr);
    const auto expected = reference(file, c.ffmpeg_in);
    const auto got = capture()->snapshot();
    // Guards the checks below: against an empty reference, an empty capture would pass them all.
    ASSERT_GT(expected.size(), 1000u);
    // The comparison that follows covers only the reference's length, so extra samples at the end
    // of the capture would be seen here alone.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(first_difference(got, 0, expected, 0, expected.size()), -1);
    EXPECT_EQ(events.names().back(), "playback-ended");
  }
}

TEST_F(PlayThread, AnOutputStarvedAtItsStartStillPlaysTheWholeTrack) {
  // The decoder is done long before the output's first read: the end waits
  // for the output to take the memory copy, not for a fixed pause.
  const fs::path file = fixture(flac(1.0));
  NullPortSettings settings;
  settings.rate = 44100;
  // One second of audio is decoded well within this time, so the output finds the whole track
  // waiting when it first reads.
  settings.first_read_after = 600ms;
  configure(settings);
  play_to_end(file.string());
  const auto expected = reference(file);
  const auto got = capture()->snapshot();
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(first_difference(got, 0, expected, 0, expected.size()), -1);
}

TEST_F(PlayThread, ResamplesAndMixesLikeTheReference) {
  const fs::path stereo = fixture(flac(2.0));
  const fs::path mono = fixture(flac(1.0, 44100, 1));
  const fs::path surround = fixture(flac(1.0, 44100, 6));
  struct Case {
    const char* name;
    AudioQualityProfile profile;
    fs::path file;
    std::uint32_t rate;
    std::uint16_t channels;
    const char* precision;  // of ffmpeg's soxr, or none: the same rate
    std::size_t source_channels;
  };
  // The precision pairs each profile with the soxr quality it must match: 28 bits for High and 20
  // for Medium. The last two cases keep the rate at 44100 Hz and change only the channel count.
  const Case cases[] = {
      {"44.1 to 48 high", AudioQualityProfile::High, stereo, 48000, 2, "28", 2},
      {"44.1 to 48 medium", AudioQualityProfile::Medium, stereo, 48000, 2, "20", 2},
      {"mono to stereo", AudioQualityProfile::High, mono, 44100, 2, nullptr, 1},
      {"5.1 to stereo", AudioQualityProfile::High, surround, 44100, 2, nullptr, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kal::core::audio_quality::set_resolved_profile(c.profile);
    NullPortSettings settings;
    settings.rate = c.rate;
    settings.channels = c.channels;
    configure(settings);
    play_to_end(c.file.string());
    const auto got = capture()->snapshot();
    std::vector<float> expected;
    // At an equal rate the expected samples come from the player's own channel mixing applied to
    // ffmpeg's decode. Those cases therefore check that the playback mixes each frame once and in
    // the right place, while the resampling cases are held against ffmpeg from end to end.
    if (c.precision) {
      expected = reference(c.file, {},
                           {"-af", "aresample=" + std::to_string(c.rate) + ":resampler=soxr:precision=" + c.precision});
    } else {
      const auto decoded = reference(c.file);
      // Frames first, then output samples: one second of 5.1 is 264600 samples, or 44100 frames,
      // and becomes 88200 samples in stereo. The mixing fills this buffer, so it needs its full
      // size beforehand.
      expected.assign(decoded.size() / c.source_channels * c.channels, 0.0f);
      kal::core::audio_player::adapt_channels(decoded, c.source_channels, expected, c.channels);
    }
    ASSERT_GT(expected.size(), 1000u);
    // The last frame may differ in a resampled stream's length.
    const std::size_t common = expected.size() - c.channels;
    EXPECT_GE(got.size(), common);
    EXPECT_LE(got.size(), expected.size() + c.channels);
    EXPECT_EQ(first_difference(got, 0, expected, 0, common), -1);
  }
}

TEST_F(PlayThread, SendsItsEventsInOrderWithTheExactPipeline) {
  const fs::path file = fixture(flac(0.5, 44100, 1, "mono16.flac"));
  NullPortSettings settings;
  settings.rate = 44100;
  settings.channels = 2;
  // An exclusive output with 24 exact bits at the file's own rate: the 16-bit source fits in it,
  // so the pipeline is expected to be reported as bit perfect, even with mono spread over two
  // channels.
  settings.backend = kal::core::audio_output::backend_alsa_exclusive;
  settings.bits_exacts = 24;
  settings.device_name = "DAC";
  configure(settings);
  // The end is told while the playback still counts as running.
  bool running_at_end = false;
  // Runs inside the emission itself, which is the one moment when the session's flags can be seen
  // as they stood at the event. Reading them after the wait would always find the thread ended.
  events.on_event([&](const Event& e) {
    if (e.name == "playback-ended" && player.current_session()) {
      running_at_end = player.current_session()->thread_running.load() && player.current_session()->playing.load();
    }
  });
  play_to_end(file.string());
  EXPECT_EQ(events.names(), (std::vector<std::string>{"playback-preparing true", "playback-pipeline",
                                                      "playback-preparing false", "playback-ended"}));
  // Compared as one string, so the order of the keys and the explicit nulls are part of what is
  // checked. A field added to the pipeline event has to be added here too.
  EXPECT_EQ(events.payload_of("playback-pipeline"),
            R"j({"source_format":"FLAC","source_sample_rate":44100,"source_bits":16,"source_channels":1,)j"
            R"j("intermediate_pcm_rate":null,"dsd_filter_taps":null,"dsd_decimation":null,)j"
            R"j("output_sample_rate":44100,"output_channels":2,"device_name":"DAC","resampler_active":false,)j"
            R"j("quality_profile":"high","backend":"ALSA exclusive (hw:)","bit_perfect":true,"repli":null})j");
  EXPECT_EQ(events.payload_of("playback-ended"), "\"" + file.string() + "\"");
  EXPECT_TRUE(running_at_end);
  EXPECT_FALSE(player.playing());
}

TEST_F(PlayThread, FailuresEndThroughTheEntryWithTheirText) {
  kal::test::TempDir dir;
  const fs::path text = dir.path() / "notes.flac";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // playback opens the file.
  std::ofstream(text) << "not audio at all, only words";
  // A codec that ffmpeg can write but the player has no decoder for, so the failure comes when the
  // decoder is made and not when the file is opened.
  AudioFixture mp2;
  mp2.codec = "mp2";
  mp2.extension = "mp2";
  mp2.name = "unsupported.mp2";
  const fs::path unsupported = fixture(mp2);
  const fs::path good = fixture(flac(0.5));
  using kal::core::audio_output::AudioOutputError;
  struct Case {
    const char* name;
    fs::path file;
    NullPortSettings settings;
    std::string text;
  };
  NullPortSettings no_device;
  no_device.no_device = true;
  NullPortSettings cannot_build;
  cannot_build.create_error = AudioOutputError(AudioOutputError::Kind::BuildFailed, "busy");
  NullPortSettings cannot_start;
  cannot_start.start_error = AudioOutputError(AudioOutputError::Kind::StartFailed, "gone");
  // An empty text checks only the fixed prefix of the log line and that the payload is a quoted
  // string, since the exact words for unreadable data are left open. The output failures use a
  // good file, so that the output alone can be the cause.
  const std::vector<Case> cases = {
      {"no file", dir.path() / "missing.flac", {}, (dir.path() / "missing.flac").string() + ": No such file or directory"},
      {"not audio", text, {}, ""},
      {"no device", good, no_device, "Pas de périphérique audio"},
      {"output not made", good, cannot_build, "AudioOutput: Build failed: busy"},
      {"output not started", good, cannot_start, "AudioOutput start: Start failed: gone"},
      {"unsupported codec", unsupported, {}, "Erreur création decoder: unsupported codec: mp2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.settings);
    log.clear();
    // Events pile up over the cases; this count marks where the present case begins. The log is
    // cleared instead, so its positions start afresh.
    const std::size_t before = events.list().size();
    play_to_end(c.file.string());
    // The thread is done before its last events are out.
    ASSERT_TRUE(events.wait_for("playback-error", before, deadline));
    // The position in the log is kept, not just the presence, because it is compared below with
    // the line where the decoder thread ends.
    const long line = log.find("❌ Erreur lecture fichier: " + c.text);
    EXPECT_GE(line, 0);
    const auto list = events.list();
    // At least two new events are needed, otherwise the one before the last would belong to an
    // earlier case.
    ASSERT_GT(list.size(), before + 1);
    // The page hears the start is over, then why it failed.
    EXPECT_EQ(list[list.size() - 2].name, "playback-preparing");
    EXPECT_EQ(list[list.size() - 2].payload, "false");
    EXPECT_EQ(list.back().name, "playback-error");
    // Only the beginning is compared, without a closing quote, so details may follow the expected
    // text.
    EXPECT_TRUE(list.back().payload.starts_with("\"" + c.text)) << list.back().payload;
    for (std::size_t i = before; i < list.size(); ++i) EXPECT_NE(list[i].name, "playback-ended");
    EXPECT_FALSE(player.playing());
    // A decoder that had started is stopped and joined first.
    const long decoder_end = log.find("🧵 Decoder thread terminé");
    if (log.contains("🧵 Decoder thread démarré")) {
      // A negative position means that the line was never logged. It is checked first, because a
      // missing line would otherwise pass the order check that follows.
      EXPECT_GE(decoder_end, 0);
      EXPECT_LT(decoder_end, line);
    }
  }
}

TEST_F(PlayThread, ProfilesSizeTheRingAndTheDeviceBuffer) {
  const fs::path at44 = fixture(flac(0.3));
  const fs::path at96 = fixture(flac(0.3, 96000));
  struct Case {
    const char* name;
    AudioQualityProfile profile;
    fs::path file;
    std::uint32_t rate;
    bool alsa;
    // Smallest and largest buffer, in frames, that the device says it accepts; none stands for a
    // device that does not tell.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    std::string ring_line;
    // The buffer size, in frames, that must be asked of the output; none means that the choice is
    // left to the output.
    std::optional<std::uint32_t> buffer;
    std::string extra_line;
  };
  // Ring sizes count stereo samples. At 44100 Hz, 88200 is one second for High, 132300 is 1.5 s
  // for Medium, 176400 is 2 s for Low and 882000 is 10 s for Minimal; at 96000 Hz Minimal's 10 s
  // become 1920000. A range whose minimum lies above its maximum counts as unknown, so the request
  // is not clamped to it.
  const std::vector<Case> cases = {
      {"high alsa", AudioQualityProfile::High, at44, 44100, true, std::nullopt, "capacité de 88200 samples",
       std::nullopt, ""},
      {"high pulse", AudioQualityProfile::High, at44, 44100, false, std::nullopt, "capacité de 88200 samples", 2205,
       "🔊 Buffer demandé 2205 (range device inconnue"},
      {"medium", AudioQualityProfile::Medium, at44, 44100, false, std::make_pair(64u, 8192u),
       "capacité de 132300 samples", 2205, ""},
      {"low", AudioQualityProfile::Low, at44, 44100, true, std::nullopt, "capacité de 176400 samples", 8820,
       "(profil contraint)"},
      {"minimal", AudioQualityProfile::Minimal, at96, 96000, true, std::make_pair(256u, 16384u),
       "capacité de 1920000 samples", 16384, "🔊 Buffer demandé 48000 clampé à 16384 (range device 256-16384)"},
      {"minimal 44.1", AudioQualityProfile::Minimal, at44, 44100, true, std::nullopt, "capacité de 882000 samples",
       22050, "⏳ Profil Minimal"},
      {"range upside down", AudioQualityProfile::High, at44, 44100, false, std::make_pair(9000u, 100u),
       "capacité de 88200 samples", 2205, "range device inconnue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kal::core::audio_quality::set_resolved_profile(c.profile);
    NullPortSettings settings;
    settings.rate = c.rate;
    settings.host_is_alsa = c.alsa;
    settings.buffer_range = c.range;
    configure(settings);
    log.clear();
    play_to_end(c.file.string());
    EXPECT_TRUE(log.contains(c.ring_line));
    if (!c.extra_line.empty()) {
      EXPECT_TRUE(log.contains(c.extra_line)) << c.extra_line;
    }
    const auto requests = port->pcm_requests();
    ASSERT_EQ(requests.size(), 1u);
    // The requests follow the rate: 2205 frames are 50 ms at 44100 Hz, 8820 are 200 ms and 22050
    // half a second. Half a second at 96000 Hz would be 48000 frames, above the device's 16384, so
    // the range's end is asked for. High on ALSA asks for no size at all.
    EXPECT_EQ(requests[0].config.buffer_frames, c.buffer);
    EXPECT_EQ(reference(c.file), capture()->snapshot());
  }
}

TEST_F(PlayThread, MinimalDecodesTheWholeFileBeforeTheOutputStarts) {
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Minimal);
  const fs::path file = fixture(flac(1.0));
  NullPortSettings settings;
  settings.rate = 44100;
  configure(settings);
  play_to_end(file.string());
  // A decode slower than 200 ms also reports its progress.
  auto names = events.names();
  // Whether progress is reported depends on the machine's speed, so those events are taken out
  // before the exact order is compared.
  std::erase(names, "playback-preparing-progress");
  // The second pair of preparing events surrounds the full decode. The pipeline event comes only
  // after it, unlike in an ordinary playback, where it falls inside the single pair.
  EXPECT_EQ(names,
            (std::vector<std::string>{"playback-preparing true", "playback-preparing true", "playback-preparing false",
                                      "playback-pipeline", "playback-preparing false", "playback-ended"}));
  EXPECT_TRUE(log.contains("✅ Pré-décodage terminé en"));
  EXPECT_EQ(reference(file), capture()->snapshot());
}

// Longer than Minimal's ten-second ring: the decoder never waits for a reader.
TEST_F(PlayThread, MinimalDecodesATrackLongerThanItsRing) {
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Minimal);
  // 14 s of stereo are 1,234,800 samples against a ring of 882,000. A decoder that had to wait for
  // room in the ring would never finish, as the output starts only after the decode.
  const fs::path file = fixture(flac(14.0));
  NullPortSettings settings;
  settings.rate = 44100;
  configure(settings);
  play_to_end(file.string());
  EXPECT_TRUE(log.contains("✅ Pré-décodage terminé en"));
  EXPECT_EQ(reference(file), capture()->snapshot());
  EXPECT_EQ(events.names().back(), "playback-ended");
}

// A seek outside what is decoded relaunches the decoder there; the skipped
// start is decoded after the end of the file, and a later seek into it plays
// the reference. The file is long enough that a slow decode on a loaded
// machine never lets the playback reach its end before the second seek.
TEST_F(PlayThread, SeeksRelaunchOutsideTheDecodedAndServeTheStartLater) {
  const fs::path file = fixture(flac(40.0, 44100, 2, "seek-40s.flac"));
  const auto expected = reference(file);
  services->download_reader = [file](const std::string& path, std::shared_ptr<const std::atomic<bool>>)
      -> kal::Result<std::shared_ptr<kal::platform::ffmpeg::ByteSource>> {
    // A null reader means that this hook has nothing for the path. Only the test's own file is
    // read slowly.
    if (path != file.string()) return nullptr;
    return std::make_shared<SlowSource>(file);
  };
  NullPortSettings settings;
  settings.rate = 44100;
  settings.clocked = true;
  configure(settings);
  start(file.string());
  // Seeks are sent once the output runs, because one that comes earlier needs no flush and would
  // leave fewer flush points than the test counts.
  ASSERT_TRUE(log.wait_for("▶️ Lecture en cours", deadline));
  // The source takes at least 2 s for the 40 s of audio, so 8 s in is reached after 0.4 s at the
  // earliest. The seek sent at the start therefore lands outside what is decoded, and the next
  // line confirms it.
  player.request_seek(8.0);
  ASSERT_TRUE(log.wait_for("hors du décodé", deadline));
  ASSERT_TRUE(log.wait_for("Début du morceau décodé : tampon complet", deadline));
  ASSERT_TRUE(log.wait_for("🎵 Décodage terminé", deadline));
  // Aims into the start that the first seek had skipped. Both log lines above must have come
  // first, so that this seek is served from memory. One second is 44100 frames, or a cursor of
  // 88200 interleaved samples.
  player.request_seek(1.0);
  ASSERT_TRUE(log.wait_for("⏩ Seek Phase6 → 1.00s (44100 frames, cursor=88200)", deadline));
  // Waits for half a second of stereo, 44100 samples, after the second flush. Without it the third
  // seek could replace the second before anything was played, and there would be nothing to
  // compare.
  ASSERT_TRUE(capture()->wait_until([](const CaptureRecord& r) { return r.flushes.size() >= 2 && r.samples.size() > r.flushes[1].at + 44100; }, deadline));
  player.request_seek(39.5);
  wait_idle();

  const auto got = capture()->snapshot();
  // Each flush point ties a sample index in the capture to the frame at which playback resumed.
  // Between two of them the capture must be one unbroken stretch of the reference, which is what
  // the loop below checks.
  const auto flushes = capture()->flush_points();
  ASSERT_EQ(flushes.size(), 3u);
  // The relaunch resumes at the larger of the landing and the target.
  EXPECT_EQ(flushes[0].position, 8u * 44100);
  for (std::size_t i = 0; i + 1 < flushes.size(); ++i) {
    SCOPED_TRACE(i);
    const std::size_t count = flushes[i + 1].at - flushes[i].at;
    // The capture is indexed in samples and the position in frames, hence the doubling for stereo.
    EXPECT_EQ(first_difference(got, flushes[i].at, expected, flushes[i].position * 2, count), -1);
  }
  EXPECT_EQ(flushes[1].position, 44100u);
  // To the end after the last seek.
  const auto& last = flushes.back();
  // The sizes are compared as well as the samples: at 39.5 s of 40 s, 22050 frames remain, so
  // 44100 samples must follow the last flush, no fewer and no more.
  EXPECT_EQ(got.size() - last.at, expected.size() - last.position * 2);
  EXPECT_EQ(first_difference(got, last.at, expected, last.position * 2, got.size() - last.at), -1);
  EXPECT_EQ(events.names().back(), "playback-ended");
}

// A seek far beyond what is decoded, while the memory copy is still being
// filled, is served from the file at once: the output plays the ring from the
// target while the new copy is made (or that copy, when it was made before the
// output came), then moves over to it; a second seek may come while the copy
// is being made. Everything after each seek is ffmpeg's own decode from that
// point.
TEST_F(PlayThread, AFarSeekDuringTheFillPlaysTheFileFromTheTarget) {
  struct Seek {
    double seconds;
    // The same instant as text for ffmpeg's own seek, so that the reference starts at the target
    // and is compared from its index 0.
    const char* ss;
  };
  struct Case {
    int rate;
    std::vector<Seek> seeks;  // each once the output played the one before
  };
  // The seconds have exact binary values, so the product with the rate is a whole frame: 33.25 s
  // at 96000 Hz is frame 3,192,000. A value such as 0.1 could be cut to the frame before.
  const Case cases[] = {
      {44100, {{50.0, "50"}}},
      {96000, {{33.25, "33.25"}}},
      {44100, {{50.0, "50"}, {20.0, "20"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SCOPED_TRACE(c.seeks.size());
    const fs::path file = fixture(flac(60.0, c.rate, 2, "far-seek-" + std::to_string(c.rate) + ".flac"));
    std::vector<std::vector<float>> expected;
    for (const Seek& seek : c.seeks) expected.push_back(reference(file, {"-ss", seek.ss}));
    services->download_reader =
        [file](const std::string& path,
               std::shared_ptr<const std::atomic<bool>>) -> kal::Result<std::shared_ptr<kal::platform::ffmpeg::ByteSource>> {
      if (path != file.string()) return nullptr;
      return std::make_shared<SlowSource>(file);
    };
    NullPortSettings settings;
    settings.rate = static_cast<std::uint32_t>(c.rate);
    configure(settings);
    log.clear();
    start(file.string());
    ASSERT_TRUE(log.wait_for("▶️ Lecture en cours", deadline));
    for (std::size_t i = 0; i < c.seeks.size(); ++i) {
      // Each seek once the output has played something since the one before
      // (the first once it has played at all: a seek before it starts needs
      // no flush).
      ASSERT_TRUE(capture()->wait_until(
          [i](const CaptureRecord& r) {
            // The count of flushes is tested before the element is read. For a second seek,
            // something must have been delivered beyond the first flush, so that each stretch
            // holds samples to compare.
            return i == 0 ? r.delivered > 0 : r.flushes.size() >= i && r.delivered > r.flushes[i - 1].at;
          },
          deadline));
      player.request_seek(c.seeks[i].seconds);
    }
    wait_idle();
    EXPECT_TRUE(log.contains("hors du décodé"));
    EXPECT_TRUE(log.contains("Début du morceau décodé : tampon complet"));
    const auto got = capture()->snapshot();
    const auto flushes = capture()->flush_points();
    ASSERT_EQ(flushes.size(), c.seeks.size());
    for (std::size_t i = 0; i < flushes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(flushes[i].position, static_cast<std::uint64_t>(c.seeks[i].seconds * c.rate));
      // A stretch ended by another seek is compared up to that seek's flush; the last one must run
      // through the whole reference, to the end of the track.
      const std::size_t count =
          i + 1 < flushes.size() ? flushes[i + 1].at - flushes[i].at : expected[i].size();
      if (i + 1 == flushes.size()) { EXPECT_EQ(got.size() - flushes[i].at, count); }
      EXPECT_EQ(first_difference(got, flushes[i].at, expected[i], 0, count), -1);
    }
    EXPECT_EQ(events.names().back(), "playback-ended");
  }
}

TEST_F(PlayThread, SeeksAfterDecodingAreInstantAndClamped) {
  AudioFixture f = flac(16.0, 48000, 2, "seek-48k.flac");
  const fs::path file = fixture(f);
  const auto expected = reference(file);
  NullPortSettings settings;
  settings.rate = 48000;
  settings.clocked = true;
  configure(settings);
  start(file.string());
  ASSERT_TRUE(log.wait_for("🎵 Décodage terminé", deadline));
  // With decoding done the target is in memory and the decoder need not restart: 12.5 s at 48000
  // Hz is frame 600000, which is cursor 1200000 in stereo.
  player.request_seek(12.5);
  ASSERT_TRUE(log.wait_for("⏩ Seek Phase6 → 12.50s (600000 frames, cursor=1200000)", deadline));
  // 9600 samples are a tenth of a second in stereo: enough for the first seek to have a played
  // stretch before the next replaces it.
  ASSERT_TRUE(capture()->wait_until([](const CaptureRecord& r) { return !r.flushes.empty() && r.samples.size() > r.flushes[0].at + 9600; }, deadline));
  // A negative target is brought to frame 0.
  player.request_seek(-3.0);
  ASSERT_TRUE(log.wait_for("⏩ Seek Phase6 → 0.00s (0 frames, cursor=0)", deadline));
  // Taken by the output before the next seek: a newer seek replaces one not yet played.
  ASSERT_TRUE(capture()->wait_until([](const CaptureRecord& r) { return r.flushes.size() >= 2; }, deadline));
  // A target past the end is brought to the track's length, 16 s or 768000 frames. Nothing is left
  // to play from there, so the playback ends by itself.
  player.request_seek(1e9);
  ASSERT_TRUE(log.wait_for("⏩ Seek Phase6 → 16.00s (768000 frames, cursor=1536000)", deadline));
  wait_idle();
  const auto got = capture()->snapshot();
  const auto flushes = capture()->flush_points();
  ASSERT_EQ(flushes.size(), 3u);
  EXPECT_EQ(flushes[0].position, 600000u);
  EXPECT_EQ(first_difference(got, flushes[0].at, expected, 1200000, flushes[1].at - flushes[0].at), -1);
  EXPECT_EQ(flushes[1].position, 0u);
  EXPECT_EQ(first_difference(got, flushes[1].at, expected, 0, flushes[2].at - flushes[1].at), -1);
  // The capture ends exactly where the last flush was, so no stale sample was played after the
  // seek to the end.
  EXPECT_EQ(got.size(), flushes[2].at);
  EXPECT_EQ(events.names().back(), "playback-ended");
}

// Under a lowered memory ceiling the track plays from the ring alone, whole,
// and its seeks restart the decoder at the exact frame.
TEST_F(PlayThread, StreamedTrackPlaysWholeAndSeeks) {
  const fs::path file = fixture(flac(4.0, 44100, 2, "streamed.flac"));
  const auto expected = reference(file);
  // Four seconds of stereo floats need 1,411,200 bytes, far over this ceiling, so no whole copy in
  // memory can be made.
  services->memory_ceiling = 4096;
  NullPortSettings settings;
  settings.rate = 44100;
  configure(settings);
  play_to_end(file.string());
  EXPECT_TRUE(log.contains("💾 Lecture en flux"));
  EXPECT_EQ(capture()->snapshot(), expected);
  EXPECT_EQ(events.names().back(), "playback-ended");

  // The second playback gets a new port but keeps the lowered ceiling, so its seek cannot be
  // served from memory either.
  settings.clocked = true;
  configure(settings);
  start(file.string());
  ASSERT_TRUE(log.wait_for("▶️ Lecture en cours", deadline));
  player.request_seek(2.0);
  wait_idle();
  const auto got = capture()->snapshot();
  const auto flushes = capture()->flush_points();
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].position, 2u * 44100);
  // Half of the four seconds is left: 352800 samples less the 176400 before the target.
  EXPECT_EQ(got.size() - flushes[0].at, expected.size() - 2 * 44100 * 2);
  EXPECT_EQ(first_difference(got, flushes[0].at, expected, 2 * 44100 * 2, got.size() - flushes[0].at), -1);
}

// Low and Minimal keep the file and the decoded track in memory only while
// both fit under the ceiling: past it the file is read from disk, or the
// track (longer than Minimal's ring) streams through the ring, whole.
TEST_F(PlayThread, ConstrainedProfilesStreamWhatExceedsTheCeiling) {
  const fs::path file = fixture(flac(12.0, 44100, 2, "long-streamed.flac"));
  const auto expected = reference(file);
  const std::uint64_t file_bytes = fs::file_size(file);
  NullPortSettings settings;
  settings.rate = 44100;
  struct Case {
    AudioQualityProfile profile;
    std::uint64_t ceiling;
    const char* file_line;
  };
  // The first two ceilings are too small even for the compressed file. The third holds the file
  // but not the 4,233,600 bytes of decoded floats as well. At 12 s the track has 1,058,400
  // samples, more than Minimal's ring of 882,000, so it has to stream.
  const Case cases[] = {
      {AudioQualityProfile::Low, 4096, "📥 Fichier trop grand pour la RAM"},
      {AudioQualityProfile::Minimal, 4096, "📥 Fichier trop grand pour la RAM"},
      {AudioQualityProfile::Minimal, file_bytes + 65536, "📥 Fichier pré-chargé en RAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kal::core::audio_quality::debug_name(c.profile)) + " " +
                 std::to_string(c.ceiling));
    kal::core::audio_quality::set_resolved_profile(c.profile);
    services->memory_ceiling = c.ceiling;
    configure(settings);
    log.clear();
    play_to_end(file.string());
    EXPECT_TRUE(log.contains(c.file_line));
    EXPECT_TRUE(log.contains("💾 Lecture en flux"));
    // The full decode before the start must not be announced when the track cannot be kept whole.
    EXPECT_FALSE(log.contains("pré-décodage complet"));
    EXPECT_EQ(capture()->snapshot(), expected);
    EXPECT_EQ(events.names().back(), "playback-ended");
  }
}

// A file whose header tells a quarter of its length (three copies of a
// four-second stream) fits the ceiling by its estimate: its memory copy
// stops at the ceiling and the rest of the track follows through the ring.
TEST_F(PlayThread, AMemoryCopyCutAtTheCeilingGoesOnThroughTheRing) {
  const fs::path four = fixture(flac(4.0, 44100, 2, "four-seconds.flac"));
  const fs::path file = four.parent_path() / "told-four-is-twelve.flac";
  // Looping twice more gives three copies of the input, and copying the stream leaves the packets
  // as they are, so the header is not rebuilt from the real length.
  const auto looped =
      kal::test::run_process({"/usr/bin/ffmpeg", "-nostdin", "-v", "quiet", "-y", "-stream_loop", "2", "-i",
                              four.string(), "-c", "copy", file.string()},
                             kal::test::isolated_env(file.parent_path()), std::chrono::seconds(60));
  ASSERT_EQ(looped.status, 0) << looped.err;
  const auto expected = reference(file);
  // Makes sure that the file really decodes to 12 s. If it stopped after the first copy, the rest
  // of the test would not exercise the cut.
  ASSERT_EQ(expected.size(), 12u * 44100 * 2);
  NullPortSettings settings;
  settings.rate = 44100;
  configure(settings);
  // The estimate of 4 s (1.4 MB) fits; the copy stops near 7 s (2.5 MB).
  services->memory_ceiling = 2'000'000;
  play_to_end(file.string());
  // The two log lines tell the paths apart: the track does not start as a stream, it becomes one
  // when the copy stops.
  EXPECT_FALSE(log.contains("💾 Lecture en flux"));
  EXPECT_TRUE(log.contains("la suite est lue en flux"));
  const auto got = capture()->snapshot();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(first_difference(got, 0, expected, 0, expected.size()), -1);
  EXPECT_EQ(events.names().back(), "playback-ended");
}

TEST_F(PlayThread, LiveRadioPlaysFromTheRingAndDropsSeeks) {
  AudioFixture f;
  f.codec = "libmp3lame";
  f.extension = "mp3";
  f.seconds = 2.0;
  f.name = "live.mp3";
  const fs::path file = fixture(f);
  std::ifstream in(file, std::ios::binary);
  // The parentheses around the first iterator keep this from being read as the declaration of a
  // function.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto stream = std::make_shared<kal::core::live::Live>();
  stream->set_hint("mp3");
  {
    // The live marker carries no path to a stream; the play thread takes the one set here. It must
    // be in place before start, and the slot is changed only under its mutex.
    auto& slot = kal::core::live::active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    slot.stream = stream;
  }
  NullPortSettings settings;
  settings.rate = 44100;
  configure(settings);
  start(std::string(kal::core::audio_player::live_marker));
  // Only half is pushed at first, so the stream is still open and the decoder still has data to
  // come when the seek arrives.
  stream->push(std::span(bytes).first(bytes.size() / 2));
  // The probe waits for more of the stream; the seek waits for the decoder.
  ASSERT_TRUE(log.wait_for("📻 Radio en direct", deadline));
  player.request_seek(1.0);
  stream->push(std::span(bytes).subspan(bytes.size() / 2));
  // Ends the stream with an error. What was pushed before must still be played to its last sample,
  // which the comparison at the end checks.
  stream->fail("la radio a coupé le flux");
  wait_idle();
  {
    auto& slot = kal::core::live::active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    // The slot outlives the test, so the stream is taken out again and does not turn up in a later
    // one.
    slot.stream.reset();
  }
  EXPECT_TRUE(log.contains("📻 Radio en direct"));
  EXPECT_TRUE(log.contains("Seek ignoré : flux en direct"));
  EXPECT_TRUE(capture()->flush_points().empty());
  // A stream has no end to read its length from: ffmpeg reading a pipe.
  const auto piped = kal::test::run_process(
      {"/bin/sh", "-c", "exec /usr/bin/ffmpeg -nostdin -v error -i pipe:0 -f f32le - < \"$0\"", file.string()},
      kal::test::isolated_env(file.parent_path()), std::chrono::seconds(60));
  ASSERT_EQ(piped.status, 0) << piped.err;
  std::vector<float> expected(piped.out.size() / sizeof(float));
  // Copied rather than cast, because the bytes of a string need not be aligned for floats.
  std::memcpy(expected.data(), piped.out.data(), expected.size() * sizeof(float));
  EXPECT_EQ(capture()->snapshot(), expected);
}

TEST_F(PlayThread, DsdFilesGoToTheDsdPlayer) {
  std::vector<std::string> played;
  // Stands in for the DSD player: it notes the path and reports success. It writes to a local of
  // this test from the play thread, and the list is read only after each playback has wound down.
  services->play_dsd_file_thread = [&](PlayContext& context, const PlaybackServices&) -> kal::Result<void> {
    played.push_back(context.path);
    return {};
  };
  // The remote path has no extension of its own. The name of its cached file makes it DSD, while
  // the context keeps the remote path, as the list of played paths shows.
  services->remote_cached = [](const std::string& path) -> std::optional<std::string> {
    if (path == "remote://3/abc") return std::string("/cache/abc.dsf");
    return std::nullopt;
  };
  configure({});
  // Upper case on purpose: the extension is recognised in either case.
  play_to_end("/music/a.DSF");
  play_to_end("/music/b.dff");
  play_to_end("remote://3/abc");
  EXPECT_EQ(played, (std::vector<std::string>{"/music/a.DSF", "/music/b.dff", "remote://3/abc"}));

  // With a network receiver selected DSD is refused before the DSD player is called, so the count
  // stays at three. TearDown clears the selection.
  kal::core::sender::select(kal::core::sender::Receiver{"airplay:x", "Salon"});
  play_to_end("/music/c.dsf");
  EXPECT_EQ(played.size(), 3u);
  EXPECT_TRUE(log.contains("❌ Erreur lecture fichier: le DSD n'est pas encore pris en charge en AirPlay"));
  // Sent once the play thread has let go of its session.
  ASSERT_TRUE(events.wait_for("network-player-error", 0, deadline));
  EXPECT_EQ(events.payload_of("network-player-error"), "\"AirPlay : le DSD n'est pas encore pris en charge en AirPlay\"");
}

TEST(StreamErrorCounter, LogsTheFirstEveryHundredthThenEveryThousandth) {
  kal::test::LogLines log;
  StreamErrorCounter counter;
  std::vector<std::uint64_t> logged;
  for (std::uint64_t i = 1; i <= 3001; ++i) {
    // The counter counts each error but answers true only when it logged it: the 1st, then 101,
    // 201 and so on up to 1001, then 2001 and 3001. A stream that fails on each callback thus
    // cannot flood the log.
    if (counter.on_error("Underrun")) logged.push_back(i);
  }
  EXPECT_EQ(logged, (std::vector<std::uint64_t>{1, 101, 201, 301, 401, 501, 601, 701, 801, 901, 1001, 2001, 3001}));
  EXPECT_EQ(counter.count(), 3001u);
  EXPECT_TRUE(log.contains("❌ [DSD]"));
  EXPECT_TRUE(log.contains("#2001"));
}

TEST(DefaultDeviceLabel, NamesTheDeviceWithItsFirstDetail) {
  using kal::core::audio_player::default_device_label;
  using kal::platform::audio::DeviceDescription;
  // No device gives a general label. Otherwise the second field is put in brackets after the name,
  // the third only when the second is missing, and the bare name stands when both are.
  EXPECT_EQ(default_device_label(std::nullopt), "Périphérique audio");
  EXPECT_EQ(default_device_label(DeviceDescription{"DAC", "Topping", "snd_usb"}), "DAC (Topping)");
  EXPECT_EQ(default_device_label(DeviceDescription{"DAC", std::nullopt, "snd_usb"}), "DAC (snd_usb)");
  EXPECT_EQ(default_device_label(DeviceDescription{"DAC", std::nullopt, std::nullopt}), "DAC");
}



namespace gapless {

namespace preload = kal::core::audio_player::preload;

// A FLAC cut in two at `cut`, a sample that is no frame boundary.
struct Halves {
  fs::path whole, first, second;
};

// Cuts both parts from one lossless file by sample number, so the first followed by the second
// equals the whole, sample for sample. The file names are fixed, so two sets need two directories.
Halves cut_flac(const kal::test::TempDir& dir, int rate, std::size_t cut) {
  Halves h{dir.path() / "whole.flac", dir.path() / "first.flac", dir.path() / "second.flac"};
  const auto env = kal::test::isolated_env(dir.path());
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = kal::test::run_process(argv, env, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.err;
  };
  // The generated sine is mono and is written to both channels. Three seconds make 132300 frames
  // at 44100 Hz.
  run({"-f", "lavfi", "-i", "sine=frequency=523:sample_rate=" + std::to_string(rate) + ":duration=3", "-ac", "2",
       h.whole.string()});
  // The end sample is itself left out, so with a cut at 66157 this part holds frames 0 to 66156
  // and the next starts at 66157. No frame is lost or doubled at the join.
  run({"-i", h.whole.string(), "-af", "atrim=end_sample=" + std::to_string(cut), h.first.string()});
  run({"-i", h.whole.string(), "-af", "atrim=start_sample=" + std::to_string(cut), h.second.string()});
  return h;
}

// Adds the announced next track to the playbacks. The announcement and the gapless switch are not
// members of the fixture, so they last beyond a test and are reset after each.
class Gapless : public PlayThread {
 protected:
  void TearDown() override {
    // The player is stopped first, so that no running playback can still act on the announcement
    // while it is cleared.
    PlayThread::TearDown();
    preload::announce_next(std::nullopt);
    preload::set_gapless_enabled(true);
  }
  // Gathers the payloads of one event over all playbacks of the test, in order, which is why some
  // tests compare counts from before and after.
  std::vector<std::string> payloads(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : events.list()) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  // The form in which a path arrives in a payload. It escapes nothing, so it fits only paths
  // without quotes or backslashes.
  static std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }
};

TEST_F(Gapless, TheNextTrackStartsOnTheSampleAfterTheLast) {
  kal::test::TempDir dir;
  const Halves h = cut_flac(dir, 44100, 66157);
  NullPortSettings settings;
  settings.rate = 44100;
  settings.clocked = true;
  configure(settings);
  // Announced before the start, so that the preload can begin while the first track plays.
  preload::announce_next(h.second.string());
  play_to_end(h.first.string());
  const auto got = capture()->snapshot();
  const auto expected = reference(h.whole);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(first_difference(got, 0, expected, 0, expected.size()), -1);
  // A read that got less than it asked for is allowed only at the very start or at the end of the
  // capture. One anywhere between would be a gap that the samples alone do not show.
  for (const auto& s : capture()->short_read_list()) EXPECT_TRUE(s.at == 0 || s.at + s.got >= got.size()) << s.at << " got " << s.got;
  EXPECT_EQ(payloads("track-advanced"), std::vector<std::string>{quoted(h.second)});
  // The end is told once and for the second track; at the hand-over the first is only followed by
  // the track-advanced event.
  EXPECT_EQ(payloads("playback-ended"), std::vector<std::string>{quoted(h.second)});
  // The duration is now the second track's: 66143 frames, about 1.4998 s.
  EXPECT_NEAR(player.duration(), (132300.0 - 66157.0) / 44100.0, 1e-9);
  EXPECT_TRUE(log.contains("📦 Piste suivante préchargée"));

  // On a 48 kHz device each half is resampled on its own, without a gap.
  settings.rate = 48000;
  configure(settings);
  preload::announce_next(h.second.string());
  play_to_end(h.first.string());
  // Each part is rounded by itself: 66157 frames become 72008 and 66143 become 71992, together
  // 144000, or 288000 samples in stereo.
  const std::size_t frames = static_cast<std::size_t>(std::llround(66157.0 * 48000 / 44100)) +
                             static_cast<std::size_t>(std::llround((132300.0 - 66157.0) * 48000 / 44100));
  EXPECT_EQ(capture()->snapshot().size(), frames * 2);

  // Minimal decodes the next track whole while the first plays, as it
  // decoded the first before it played, and hands over alike.
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::Minimal);
  settings.rate = 44100;
  configure(settings);
  preload::announce_next(h.second.string());
  play_to_end(h.first.string());
  EXPECT_EQ(capture()->snapshot().size(), expected.size());
  EXPECT_EQ(first_difference(capture()->snapshot(), 0, expected, 0, expected.size()), -1);
  // Events are kept over the three playbacks, one hand-over in each.
  EXPECT_EQ(payloads("track-advanced").size(), 3u);
}

// A next track the memory ceiling cannot hold whole is decoded after the
// current one in the ring, and the output goes on from the last sample of
// one to the first of the other: after a track held whole (its ring's
// samples from before the memory copy dropped first) and after a streamed
// one.
TEST_F(Gapless, ANextTrackOverTheCeilingFollowsInTheRing) {
  kal::test::TempDir dir;
  const Halves h = cut_flac(dir, 44100, 40000);
  NullPortSettings settings;
  settings.rate = 44100;
  settings.clocked = true;
  configure(settings);
  const auto expected = reference(h.whole);
  struct Case {
    const char* name;
    AudioQualityProfile profile;
    std::uint64_t ceiling;
  };
  // Frames take 8 bytes as stereo floats. Cut at 40000, the first track needs 320,000 bytes and
  // fits in 500,000, while the second, with 92300 frames, needs 738,400 and does not. Under 4096
  // neither fits.
  const Case cases[] = {
      {"first held whole, High", AudioQualityProfile::High, 500'000},
      {"first held whole, Minimal", AudioQualityProfile::Minimal, 500'000},
      {"both streamed", AudioQualityProfile::High, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kal::core::audio_quality::set_resolved_profile(c.profile);
    services->memory_ceiling = c.ceiling;
    log.clear();
    const std::size_t before = payloads("track-advanced").size();
    // Announced anew in each case, because the hand-over uses the announcement up, as the last
    // check of the loop shows.
    preload::announce_next(h.second.string());
    play_to_end(h.first.string());
    const auto got = capture()->snapshot();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(first_difference(got, 0, expected, 0, expected.size()), -1);
    EXPECT_TRUE(log.contains("🔗 Enchaînement sans blanc (flux) → " + h.second.string()));
    ASSERT_EQ(payloads("track-advanced").size(), before + 1);
    EXPECT_EQ(payloads("track-advanced").back(), quoted(h.second));
    EXPECT_EQ(payloads("playback-ended").back(), quoted(h.second));
    EXPECT_EQ(preload::announced_next(), std::nullopt);
  }
}

// A seek before the output reaches the chained track takes its decoding
// back; the track is decoded again after the current one from the seek on.
TEST_F(Gapless, ASeekBeforeTheChainedTrackDecodesItAgain) {
  kal::test::TempDir dir;
  const Halves h = cut_flac(dir, 44100, 66157);
  NullPortSettings settings;
  settings.rate = 44100;
  settings.clocked = true;
  configure(settings);
  // Neither track fits under this ceiling, so the second is decoded into the ring behind the
  // first, which is the state that the seek has to undo.
  services->memory_ceiling = 4096;
  preload::announce_next(h.second.string());
  start(h.first.string());
  ASSERT_TRUE(log.wait_for("🔗 Piste suivante décodée à la suite dans le ring", deadline));
  // Paused, the output takes nothing more: the seek comes before the chained
  // track unless the output had just got there.
  player.toggle_pause();
  player.request_seek(0.5);
  const auto session = player.current_session();
  // The seek must be taken while the output is still paused. Resumed earlier, the output could run
  // on into the chained track before the seek is served.
  ASSERT_TRUE(kal::test::wait_until([&] { return !session->seek_pending(); }, deadline));
  player.toggle_pause();
  wait_idle();

  // Either outcome is right, depending on whether the output had already reached the second track
  // when it was paused; the log tells which one to check.
  const bool taken_back = log.contains("🔗 Enchaînement en flux annulé");
  const auto got = capture()->snapshot();
  const auto flushes = capture()->flush_points();
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].position, 22050u);
  // From the seek on, the rest of the whole sine.
  const auto expected = reference(h.whole);
  // The target is 22050 frames into whichever track was current. If the chaining was taken back,
  // that is sample 44100 of the whole; otherwise the second track starts at frame 66157 and the
  // target is sample 176414.
  const std::size_t from = 2 * ((taken_back ? 0 : 66157) + 22050);
  ASSERT_GT(expected.size(), from);
  EXPECT_EQ(got.size() - flushes[0].at, expected.size() - from);
  EXPECT_EQ(first_difference(got, flushes[0].at, expected, from, expected.size() - from), -1);
  // The hand-over is told exactly once in both outcomes, so a chaining that was taken back must
  // not have announced it already.
  EXPECT_EQ(payloads("track-advanced"), std::vector<std::string>{quoted(h.second)});
}

TEST_F(Gapless, NoHandOverForAnotherFormatOrGaplessOff) {
  kal::test::TempDir dir;
  const Halves h = cut_flac(dir, 44100, 66157);
  // A second directory, because the cut files have the same names and would replace the first set.
  kal::test::TempDir other_dir;
  const Halves other = cut_flac(other_dir, 48000, 1000);
  const fs::path mono = fixture(flac(1.0, 44100, 1));
  NullPortSettings settings;
  settings.rate = 44100;
  configure(settings);
  struct Case {
    const char* name;
    fs::path next;
    AudioQualityProfile profile;
    bool gapless;
    std::string line;  // logged, or none
  };
  const Case cases[] = {
      {"another rate", other.second, AudioQualityProfile::High, true,
       "⏭  Pas d'enchaînement : " + other.second.string() + " est en 48000 Hz / 2 ch (piste en cours : 44100 Hz / 2 ch)"},
      {"another channel count", mono, AudioQualityProfile::High, true,
       "⏭  Pas d'enchaînement : " + mono.string() + " est en 44100 Hz / 1 ch (piste en cours : 44100 Hz / 2 ch)"},
      {"gapless off", h.second, AudioQualityProfile::High, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kal::core::audio_quality::set_resolved_profile(c.profile);
    preload::set_gapless_enabled(c.gapless);
    preload::announce_next(c.next.string());
    log.clear();
    const std::size_t before = payloads("playback-ended").size();
    play_to_end(h.first.string());
    if (!c.line.empty()) {
      EXPECT_TRUE(log.contains(c.line)) << c.line;
    } else {
      // With gapless off the next track is not even preloaded, so no refusal is logged either.
      EXPECT_FALSE(log.contains("📦 Préchargement lancé"));
    }
    // Not one hand-over in any case so far, hence zero and no count from before.
    EXPECT_EQ(payloads("track-advanced").size(), 0u);
    ASSERT_EQ(payloads("playback-ended").size(), before + 1);
    // The end is told for the track that played, not for the announced one.
    EXPECT_EQ(payloads("playback-ended").back(), quoted(h.first));
  }
  // Off forgets the announcement.
  preload::set_gapless_enabled(true);
  // Announced while gapless is on, so that the switch to off is what clears it.
  preload::announce_next(h.second.string());
  preload::set_gapless_enabled(false);
  EXPECT_EQ(preload::announced_next(), std::nullopt);
}

}  // namespace gapless
}  // namespace KAL_UNITY_ID
}  // namespace
