// A station played here end to end: radio_play through the dispatcher, the
// filling task on an ICY station on loopback, the play thread reading the
// live stream into a paced capture output; then pause, back to live and stop.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "commands/online/radio_command.hpp"
#include "commands/playback/playback.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "commands/playback/player_command.hpp"
#include "core/audio_player/play_thread.hpp"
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

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace pb = commands::playback;
namespace live = core::live;
using core::audio_player::AUDIO_PLAYER;
using core::audio_player::AudioPlayer;
using Json = platform::json::Json;
using namespace std::chrono_literals;

class RadioPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "share").c_str(), 1);
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    app_.emplace(platform::shell::App::detached(std::shared_ptr<void>(&state_, [](void*) {}),
                                          [this](std::string_view n, std::string_view) {
                                            std::lock_guard lock(mutex_);
                                            events_.emplace_back(n);
                                          }));
    NullPortSettings settings;
    settings.rate = 44100;
    settings.clocked = true;  // the listener's pace
    port_ = std::make_shared<NullOutputPort>(settings);
    auto services = std::make_shared<core::audio_player::PlaybackServices>();
    services->outputs = port_;
    pb::install_play_thread(core::audio_player::make_play_thread(services));
    player_ = std::make_shared<AudioPlayer>();
    AUDIO_PLAYER.install(player_);
    pb::install({});
    service::radio::ENABLED = true;
  }
  void TearDown() override {
    live::stop();
    player_->stop();
    AUDIO_PLAYER.take();
    state_.pool->close();
  }

  std::string answer(std::string name, std::string args = "{}") {
    static const commands::handler::CommandTable table({commands::online_commands()});
    commands::handler::CommandContext context{&state_, &*app_, nullptr};
    auto r = dispatch_call(table, context, std::move(name), std::move(args));
    return r ? *r : "error: " + r.error();
  }
  Json status() { return Json::parse(answer("radio_status")); }
  std::size_t captured() {
    auto record = port_->last_capture();
    if (!record) return 0;
    std::lock_guard lock(record->mutex);
    return record->samples.size();
  }

  TempDir dir_;
  state::AppState state_;
  std::optional<platform::shell::App> app_;
  std::shared_ptr<NullOutputPort> port_;
  std::shared_ptr<AudioPlayer> player_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(RadioPlayTest, PlaysPausesGoesLiveAndStops) {
  AudioFixture f;
  f.codec = "libmp3lame";
  f.extension = "mp3";
  f.codec_args = {"-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"};
  f.seconds = 30.0;
  f.name = "station.mp3";
  std::string made;
  const fs::path file = make_audio_fixture(f, &made);
  ASSERT_FALSE(file.empty()) << made;
  IcyStation station(file, dir_.path(), {"--br", "128", "--rate", "48000", "--titles", "Un|Deux|Trois"});
  const std::string station_json = R"({"name":"Station","stream_url":")" + station.base() +
                                   R"(/stream","tags":[],"codec":"MP3","bitrate":null,"reduced_quality":false})";
  ASSERT_EQ(answer("radio_play", R"({"profilId":1,"station":)" + station_json + "}"), "null");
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
  const fs::path bytes_file = dir_.path() / "read.mp3";
  {
    live::LiveReader reader(stream, 0);
    std::vector<std::uint8_t> bytes(stream->read_pos.load());
    std::size_t done = 0;
    for (int i = 0; i < 100000 && done < bytes.size(); ++i) {
      auto got = reader.read(bytes.data() + done, bytes.size() - done);
      ASSERT_TRUE(got && *got > 0);
      done += *got;
    }
    std::ofstream(bytes_file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  const auto piped = run_process(
      {"/bin/sh", "-c", "exec /usr/bin/ffmpeg -nostdin -v error -i pipe:0 -f f32le - < \"$0\"", bytes_file.string()},
      isolated_env(dir_.path()), std::chrono::seconds(60));
  ASSERT_EQ(piped.status, 0) << piped.err;
  std::vector<float> expected(piped.out.size() / sizeof(float));
  std::memcpy(expected.data(), piped.out.data(), expected.size() * sizeof(float));
  ASSERT_GE(expected.size(), heard.size());
  expected.resize(heard.size());
  EXPECT_TRUE(heard == expected);

  // Paused for five seconds: that far behind.
  ASSERT_TRUE(wait_until([&] { return status()["behind_secs"].get<double>() >= 5.0; }));
  EXPECT_EQ(status()["paused"], true);

  // Back to live: two seconds before the newest byte, the pause forgotten.
  const std::uint64_t edge_before = live::live_edge_start(stream->dropped(), stream->held(), 128);
  ASSERT_EQ(answer("radio_go_live"), "null");
  const Json after = status();
  EXPECT_EQ(after["behind_secs"], 0.0);
  EXPECT_EQ(after["paused"], false);
  EXPECT_FALSE(player_->paused());
  EXPECT_EQ(live::active::current(), stream);
  ASSERT_TRUE(wait_until([&] { return stream->read_pos.load() > edge_before; }));
  EXPECT_LE(stream->read_pos.load(), stream->dropped() + stream->held());

  // Stopped: no stream, and the station loses its listener.
  ASSERT_EQ(answer("radio_stop"), "null");
  EXPECT_EQ(live::active::current(), nullptr);
  EXPECT_TRUE(stream->is_stopped());
  EXPECT_TRUE(wait_until([&] { return station.open_streams() == 0; }));
  EXPECT_TRUE(wait_until([&] { return !player_->playing(); }));
}

}  // namespace
}  // namespace kal::test
