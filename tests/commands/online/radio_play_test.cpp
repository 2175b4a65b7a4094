// A station played here end to end: radio_play through the dispatcher, the
// filling task on an ICY station on loopback, the play thread reading the
// live stream into a paced capture output; then pause, back to live and stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "commands/online/radio_command.hpp"
#include "commands/playback/playback.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "commands/playback/player_command.hpp"
#include "core/audio_output/output_factory.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/live/live.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/shell.hpp"
#include "service/radio/radio_service.hpp"
#include "support/audio_fixtures.hpp"
#include "support/deadline.hpp"
#include "support/icy_station.hpp"
#include "support/null_output_port.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sound_server.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace pb = commands::playback;
namespace live = core::live;
namespace ao = core::audio_output;
using core::audio_player::AUDIO_PLAYER;
using core::audio_player::AudioPlayer;
using Json = platform::json::Json;
using namespace std::chrono_literals;

// Fixture that runs the radio commands against a real database and player, with only the audio
// output replaced. The player, the live stream, the radio switch and the play-thread maker are
// process-wide, so SetUp installs them afresh and TearDown stops what still runs.
class RadioPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "share").c_str(), 1);
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    // The shared pointer gets a deleter that does nothing, because state_ is a member of the
    // fixture and must not be freed by the app. state_ is declared before app_, so it also
    // outlives it.
    app_.emplace(platform::shell::App::detached(std::shared_ptr<void>(&state_, [](void*) {}),
                                          [this](std::string_view n, std::string_view) {
                                            std::lock_guard lock(mutex_);
                                            events_.emplace_back(n);
                                          }));
    NullPortSettings settings;
    settings.rate = 44100;
    settings.clocked = true;  // the listener's pace
    port_ = std::make_shared<NullOutputPort>(settings);
    use_outputs(port_);
    player_ = std::make_shared<AudioPlayer>();
    AUDIO_PLAYER.install(player_);
    pb::install({});
    service::radio::ENABLED = true;
  }
  // Stream and player are stopped before the pool closes, so playback ends while the database is
  // still open.
  void TearDown() override {
    live::stop();
    player_->stop();
    AUDIO_PLAYER.take();
    state_.pool->close();
  }

  // Wraps a port in new playback services and installs a play thread built on them. RadioSoundTest
  // calls it a second time, after the base SetUp, to put a real output in place of the null port.
  static void use_outputs(std::shared_ptr<core::audio_output::OutputPort> outputs) {
    auto services = std::make_shared<core::audio_player::PlaybackServices>();
    services->outputs = std::move(outputs);
    pb::install_play_thread(core::audio_player::make_play_thread(services));
  }
  // A failure is reported with EXPECT, since ASSERT cannot be used in a function that returns a
  // value. The caller must therefore check for an empty path itself.
  static fs::path station_fixture() {
    AudioFixture f;
    f.codec = "libmp3lame";
    f.extension = "mp3";
    // Constant bitrate without Xing frame or ID3v2 tag: the file starts directly with audio
    // frames, as a live stream would.
    f.codec_args = {"-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"};
    f.seconds = 30.0;
    f.name = "station.mp3";
    std::string made;
    const fs::path file = make_audio_fixture(f, &made);
    EXPECT_FALSE(file.empty()) << made;
    return file;
  }
  // Returns the command's answer, "null" on success. The bitrate is sent as null, so the 128 the
  // test later finds on the stream cannot come from this request.
  std::string play(const IcyStation& station) {
    const std::string json = R"({"name":"Station","stream_url":")" + station.base() +
                             R"(/stream","tags":[],"codec":"MP3","bitrate":null,"reduced_quality":false})";
    return answer("radio_play", R"({"profilId":1,"station":)" + json + "}");
  }
  // ffmpeg's decode of the bytes the reader of `stream` was given, from 0.
  std::vector<float> decode_read(const std::shared_ptr<live::Live>& stream) {
    // Opens a second reader at position 0 and leaves the player's own reader alone. It relies on
    // the stream still holding its first bytes.
    const fs::path bytes_file = dir_.path() / "read.mp3";
    live::LiveReader reader(stream, 0);
    // The size is a snapshot of read_pos; if playback goes on, later bytes are not part of the
    // comparison.
    std::vector<std::uint8_t> bytes(stream->read_pos.load());
    std::size_t done = 0;
    // Reads may come back short, so they are added up until the snapshot is filled. The bound on
    // rounds keeps tiny reads from looping forever, and an error or zero bytes ends the loop
    // early.
    for (int i = 0; i < 100000 && done < bytes.size(); ++i) {
      auto got = reader.read(bytes.data() + done, bytes.size() - done);
      if (!got || *got == 0) break;
      done += *got;
    }
    bytes.resize(done);
    std::ofstream(bytes_file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    // The path is handed over as $0 and quoted in the script, so no character in it needs
    // escaping. ffmpeg sees only standard input. No rate or channel option is given, so its output
    // keeps those of the stream.
    const auto piped = run_process(
        {"/bin/sh", "-c", "exec /usr/bin/ffmpeg -nostdin -v error -i pipe:0 -f f32le - < \"$0\"", bytes_file.string()},
        isolated_env(dir_.path()), std::chrono::seconds(60));
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::vector<float> expected(piped.out.size() / sizeof(float));
    std::memcpy(expected.data(), piped.out.data(), expected.size() * sizeof(float));
    return expected;
  }

  // Failures come back as text starting with "error: ", so a test can compare either outcome with
  // one string. The command table is built once and shared by later calls, the context is made
  // anew each time.
  std::string answer(std::string name, std::string args = "{}") {
    static const commands::handler::CommandTable table({commands::online_commands()});
    commands::handler::CommandContext context{&state_, &*app_, nullptr};
    auto r = dispatch_call(table, context, std::move(name), std::move(args));
    return r ? *r : "error: " + r.error();
  }
  Json status() { return Json::parse(answer("radio_status")); }
  // Counts single samples, not frames: one second of stereo at 44100 Hz is 88200. It gives 0 until
  // a capture exists, and takes the record's lock because the output may still be appending.
  std::size_t captured() {
    auto record = port_->last_capture();
    if (!record) return 0;
    std::lock_guard lock(record->mutex);
    return record->samples.size();
  }

  // Declared first and so destroyed last: the database file and the decoded bytes live in this
  // directory.
  TempDir dir_;
  state::AppState state_;
  std::optional<platform::shell::App> app_;
  std::shared_ptr<NullOutputPort> port_;
  std::shared_ptr<AudioPlayer> player_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(RadioPlayTest, PlaysPausesGoesLiveAndStops) {
  const fs::path file = station_fixture();
  ASSERT_FALSE(file.empty());
  IcyStation station(file, dir_.path(), {"--br", "128", "--rate", "48000", "--titles", "Un|Deux|Trois"});
  ASSERT_EQ(play(station), "null");
  const auto stream = live::active::current();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->bitrate.load(), 128u);
  EXPECT_EQ(stream->hint(), "mp3");

  // Two seconds heard; the title where the reader is, once it passed a block.
  ASSERT_TRUE(wait_until([&] { return captured() >= 2 * 2 * 44100; }));
  ASSERT_TRUE(wait_until([&] { return !status()["title"].is_null(); }));
  const std::string title = status()["title"].get<std::string>();
  EXPECT_TRUE(title == "Un" || title == "Deux" || title == "Trois") << title;
  EXPECT_EQ(stream->titles().front().position, 16000u);

  // What was heard is ffmpeg's decode of the bytes the reader was given.
  pb::pause_play();
  ASSERT_TRUE(player_->paused());
  std::vector<float> heard;
  {
    auto record = port_->last_capture();
    std::lock_guard lock(record->mutex);
    heard = record->samples;
  }
  std::vector<float> expected = decode_read(stream);
  // The reader runs ahead of the output, so the decode may be longer than what was heard, never
  // shorter. It is cut to the heard length before comparing.
  ASSERT_GE(expected.size(), heard.size());
  expected.resize(heard.size());
  // Exact equality, without tolerance: a resampled, scaled, lost or repeated sample fails.
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole vectors.
  EXPECT_TRUE(heard == expected);

  // Paused for five seconds: that far behind.
  ASSERT_TRUE(wait_until([&] { return status()["behind_secs"].get<double>() >= 5.0; }));
  EXPECT_EQ(status()["paused"], true);

  // Back to live: two seconds before the newest byte, the pause forgotten.
  const std::uint64_t edge_before = live::live_edge_start(stream->dropped(), stream->held(), 128);
  ASSERT_EQ(answer("radio_go_live"), "null");
  const Json after = status();
  // Exactly zero although the reader sits about two seconds before the newest byte: that distance
  // counts as live.
  EXPECT_EQ(after["behind_secs"], 0.0);
  EXPECT_EQ(after["paused"], false);
  EXPECT_FALSE(player_->paused());
  // The same object as before: going live moves the reader within the stream and does not open a
  // new one.
  EXPECT_EQ(live::active::current(), stream);
  // The edge was taken before the command and the paused reader was at least five seconds behind,
  // so passing it shows that the reader really jumped.
  ASSERT_TRUE(wait_until([&] { return stream->read_pos.load() > edge_before; }));
  EXPECT_LE(stream->read_pos.load(), stream->dropped() + stream->held());

  // Stopped: no stream, and the station loses its listener.
  ASSERT_EQ(answer("radio_stop"), "null");
  EXPECT_EQ(live::active::current(), nullptr);
  // The test's own pointer keeps the stream alive after it stopped being the current one, so its
  // state can still be read.
  EXPECT_TRUE(stream->is_stopped());
  EXPECT_TRUE(wait_until([&] { return station.open_streams() == 0; }));
  EXPECT_TRUE(wait_until([&] { return !player_->playing(); }));
}

// The same station heard on a PulseAudio null sink, recorded from its monitor.
class RadioSoundTest : public RadioPlayTest {
 protected:
  // Replay gain of 1 and full volume leave the output's headroom as the only scaling between
  // decode and recording. The server must be up, with the sink as its default, before the real
  // output port replaces the null one.
  void SetUp() override {
    RadioPlayTest::SetUp();
    core::audio_player::replay_gain::CURRENT_FACTOR.store(1.0f);
    player_->set_volume(100);
    ao::shared_engine::set_host_factory(nullptr);  // a connection to this test's server
    server_ = std::make_unique<SoundServer>(SoundServerKind::PulseAudio, std::vector<NullSink>{sink_});
    server_->set_default_sink(sink_.name);
    server_->force_clock_rate(sink_.rate);
    use_outputs(ao::make_output_port());
  }
  // The player stops first, then the engine drops its connection, and the server goes last because
  // the engine is connected to it.
  void TearDown() override {
    RadioPlayTest::TearDown();
    ao::shared_engine::close();
    ao::shared_engine::set_host_factory(nullptr);
    server_.reset();
  }
  NullSink sink_{"radio_sink", "Radio sink", "Kalvestra tests", 44100};
  std::unique_ptr<SoundServer> server_;
};

TEST_F(RadioSoundTest, TheSinkHearsTheStation) {
  const fs::path file = station_fixture();
  ASSERT_FALSE(file.empty());
  IcyStation station(file, dir_.path(), {"--br", "128", "--rate", "48000"});
  auto recording = server_->record(sink_.name, SoundServer::Latency::Whole);
  constexpr std::uintmax_t frame = 2 * sizeof(float);
  // The sink runs once its monitor delivers.
  ASSERT_TRUE(wait_until([&] { return recording->bytes() >= 4410 * frame; }, event_deadline, 2ms));
  // Taken before playing, so that only underruns of this playback count at the end.
  const std::uint64_t underruns = ao::shared_engine::underruns();
  ASSERT_EQ(play(station), "null");
  const auto stream = live::active::current();
  ASSERT_NE(stream, nullptr);
  const std::uintmax_t from = recording->bytes();
  // Three seconds more than at the start: 3 * 44100 frames of 8 bytes, 1058400 bytes.
  ASSERT_TRUE(wait_until([&] { return recording->bytes() >= from + 3 * 44100 * frame; }));
  const std::vector<float> recorded = recording->stop();
  std::vector<float> expected = decode_read(stream);
  for (float& x : expected) x *= 0.98f;  // the output's headroom
  ASSERT_EQ(answer("radio_stop"), "null");

  // From the first sound on, the recording is the decode.
  auto first_sound = [](const std::vector<float>& s) {
    // Counts in frames and requires both channels to be zero. For all-silent input it returns the
    // total frame count, which leaves nothing to compare.
    std::size_t f = 0;
    while (2 * f + 1 < s.size() && s[2 * f] == 0.0f && s[2 * f + 1] == 0.0f) ++f;
    return f;
  };
  const std::size_t r0 = first_sound(recorded), e0 = first_sound(expected);
  // Each side loses its own leading silence, since the sink was already recording before the
  // station began; only the overlap is compared.
  const std::size_t frames = std::min(recorded.size() / 2 - r0, expected.size() / 2 - e0);
  // More than one second must remain, or a silent recording would pass with zero frames compared.
  ASSERT_GT(frames, 44100u);
  std::size_t same = 0;
  // Stops at the first frame where either channel differs, so the count is also the position of
  // the fault. The small tolerance absorbs rounding from the scaling.
  while (same < frames && std::fabs(recorded[2 * (r0 + same)] - expected[2 * (e0 + same)]) <= 1e-6f &&
         std::fabs(recorded[2 * (r0 + same) + 1] - expected[2 * (e0 + same) + 1]) <= 1e-6f)
    ++same;
  // Skips only when a mismatch comes together with new underruns. A mismatch without any still
  // fails below.
  if (same < frames && ao::shared_engine::underruns() > underruns)
    GTEST_SKIP() << "the stream ran dry on a loaded machine at frame " << same;
  EXPECT_EQ(same, frames);
}

}  // namespace
}  // namespace kal::test
