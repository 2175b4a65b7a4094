// The renderer session through the program's commands, in a network
// namespace pair: gmediarender (its output written to a file) is found by
// the search, chosen, and plays what play_file and set_next_track name
// through the playback hooks the program installs; the audio it wrote is
// compared with sox's and ffmpeg's decodes. A scripted Sonos member
// (tests/support/ssdp_fake.py) grouped under gmediarender, and a standalone
// Sonos player, show where transport and volume go.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/audio_startup.hpp"
#include "commands/handler/command.hpp"
#include "commands/handler/dispatch.hpp"
#include "commands/handler/families.hpp"
#include "commands/network/network_player_command.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/network_player/control.hpp"
#include "core/network_player/session/session.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/http/file_responder.hpp"
#include "platform/http/server.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/shell/shell.hpp"
#include "state/app_state.hpp"
#include "support/gmediarender.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace np = core::network_player;
namespace session = core::network_player::session;
namespace network = commands::network;
using Json = platform::json::Json;

// Sends the program's commands to a renderer session and judges them by the events emitted, the
// renderer's own answers and the audio it wrote. The suite setup makes the tracks and their
// decodes, builds a detached App whose events land in events_, installs the playback hooks, then
// starts a stream server and the fake Sonos players. SetUp starts gmediarender if it is not
// running, sets full volume and clears the events. A test that plays chooses a device first, then
// waits for the session's events, and empties the capture beforehand if it compares audio.
// TearDown lets go of the chosen device.
constexpr const char* renderer_uuid = "3f1b2c4d-0000-4000-8000-00000000a001";
constexpr const char* member_uuid = "RINCON_000E58A0B1C2A1400";
constexpr const char* solo_uuid = "RINCON_000E58A0B1C2A1401";
constexpr const char* gmr_port = "49497";
constexpr const char* gmr_name = "kt-renderer";
constexpr const char* path_env = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
constexpr int rate = 44100;
constexpr std::size_t frame_bytes = 4;  // stereo s16le

// An MP3 of a sweep encoded by ffmpeg, and ffmpeg's decode of it to s16le.
std::string make_mp3(const fs::path& file, double seconds) {
  // replace_extension changes the path it is called on, hence the copy.
  const fs::path wav = fs::path(file).replace_extension(".wav");
  // Sweeps rather than steady tones: a sweep resembles itself at one alignment, where a tone would
  // match again at each period and leave the lag undecided.
  run_or_throw({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth",
                fmt::format("{}", seconds), "sine", "200-3000", "sine", "3000-300"});
  run_or_throw({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-c:a", "libmp3lame", "-b:a", "192k",
                file.string()});
  const fs::path raw = fs::path(file).replace_extension(".raw");
  // MP3 is lossy, so the reference is a decode of the encoded file and not the WAV it came from.
  run_or_throw({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", file.string(), "-f", "s16le", "-ac", "2", "-ar",
                "44100", raw.string()});
  return read_file(raw);
}


// Left and right stay interleaved: 4 bytes give two values, and frame n lies at 2n and 2n + 1. An
// odd last byte is dropped.
std::vector<double> samples(const std::string& s16le) {
  std::vector<double> out(s16le.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::int16_t v;
    // memcpy reads the two bytes whatever their alignment, and takes them in the host's order,
    // which has to be little-endian for s16le.
    std::memcpy(&v, s16le.data() + 2 * i, 2);
    out[i] = v;
  }
  return out;
}

// The lag (in frames) at which `got` best repeats `want`: got[i + lag]
// against want[i], by normalised cross-correlation of the left channels
// over half a second taken one second in, lags within ±0.2 s.
long best_lag(const std::vector<double>& want, const std::vector<double>& got) {
  // 22050, 44100 and 8820 frames: want is read from frame 44100 to 66149, so it must last at least
  // 1.5 s. The lags run from -8820 to 8820.
  const long window = rate / 2, from = rate, reach = rate / 5;
  long best = 0;
  // Below -1, the lowest score a correlation can have, so the first lag that fits is taken. If
  // none fits, the result is lag 0.
  double best_score = -2;
  for (long lag = -reach; lag <= reach; ++lag) {
    // Lags whose window would leave got are passed over. The size counts samples, two to a frame,
    // hence the factor.
    if (from + lag < 0 || 2 * (from + lag + window) > static_cast<long>(got.size())) continue;
    double dot = 0, a = 0, b = 0;
    for (long i = 0; i < window; ++i) {
      const double x = want[2 * (from + i)], y = got[2 * (from + lag + i)];
      dot += x * y, a += x * x, b += y * y;
    }
    // The small term keeps a silent window from dividing zero by zero.
    const double score = dot / std::sqrt(a * b + 1e-9);
    // Strictly greater, so of equal scores the smallest lag stays.
    if (score > best_score) best_score = score, best = lag;
  }
  return best;
}

// The payload is JSON text: a string carries its quotes, a boolean reads true or false. Equality
// over both fields serves wait_for and the comparison of whole sequences.
struct Event {
  std::string name, payload;
  bool operator==(const Event&) const = default;
};
// Lets GoogleTest print readable events when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Event& e) { return out << e.name << " " << e.payload; }

// Collects what the application emits. Emission and waiting may happen on different threads, so
// the mutex guards the list and each addition wakes the waiters.
class Events {
 public:
  void add(std::string_view name, std::string_view payload) {
    std::lock_guard lock(mutex_);
    list_.push_back({std::string(name), std::string(payload)});
    changed_.notify_all();
  }
  std::vector<Event> list() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, which the caller can go through without holding the lock.
    return list_;
  }
  // The session's own events, in order.
  std::vector<Event> session() const {
    std::vector<Event> out;
    for (auto& e : list())
      if (e.name == "playback-preparing" || e.name == "track-advanced" || e.name == "playback-ended" ||
          e.name == "network-player-error" || e.name == "network-player-lost")
        out.push_back(e);
    return out;
  }
  // Looks through the whole list since the last clear, so an event that came before the call
  // counts. An equal event from an earlier step counts as well, which is why the list is emptied
  // before a test.
  bool wait_for(const Event& wanted) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, event_deadline, [&] { return std::ranges::find(list_, wanted) != list_.end(); });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    list_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> list_;
};

// The JSON form of a string, as events carry it: a path /x/b.flac becomes the same text between
// double quotes, with special characters escaped.
std::string quoted(const std::string& text) { return platform::json::dump(Json(text)).value(); }

class RendererPlaybackNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    if (!net_->ready()) return;
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    if (!fs::exists("/usr/bin/gmediarender")) {
      skip_ = "gmediarender is not installed";
      return;
    }
    dir_ = new TempDir;
    const fs::path& dir = dir_->path();
    music_ = new Music{make_flac(dir / "a.flac", {"3", "sine", "440", "sine", "660"}),
                       make_flac(dir / "b.flac", {"3", "sine", "330", "sine", "495"}),
                       make_flac(dir / "sweep.flac", {"7", "sine", "300-3000", "sine", "2500-200"}),
                       make_mp3(dir / "radio.mp3", 4)};

    state_ = new state::AppState;
    state_->pool = open_program_database(dir / "kalvestra.db");
    events_ = new Events;
    // The deleter does nothing: state_ stays owned by the fixture, and the App's handle to it
    // frees nothing. events_ is created first because the callback writes to it.
    app_ = new platform::shell::App(platform::shell::App::detached(
        std::shared_ptr<void>(state_, [](void*) {}),
        [](std::string_view name, std::string_view payload) { events_->add(name, payload); }));
    // install_renderer_session fills the hooks, and the commands reach the session through the set
    // installed here.
    commands::playback::PlaybackHooks hooks;
    app::install_renderer_session(hooks);
    commands::playback::install(std::move(hooks));

    platform::http::Options options;
    options.address = NetnsPair::first_ip;
    auto server = platform::http::Server::start(options, [dir = dir.string()](const platform::http::Request& r) {
      // Only the stream is served here. The FLAC files are named to play_file by their path.
      if (r.target == "/radio.mp3") return platform::http::serve_file(r, dir + "/radio.mp3");
      return platform::http::empty_response(404);
    });
    if (!server) {
      skip_ = "no stream server: " + server.error();
      return;
    }
    stream_server_ = server->release();
    // Created but not started: SetUp starts it for the first test, and again after a test that
    // stopped it.
    gmr_ = new Gmediarender;
    start_fake();
  }

  // The Sonos member "Salon" grouped under gmediarender, and "Cuisine"
  // alone.
  static void start_fake() {
    const fs::path config = dir_->path() / "fake.json";
    // gmediarender is not running yet; its address in the group follows from the port alone.
    std::ofstream(config) << fmt::format(
        R"({{"sonos": [{{"uuid": "{0}", "room": "Salon", "coordinator": "{2}",
             "members": [{{"uuid": "{0}", "location": "{{http}}/{0}/xml/device_description.xml"}},
                         {{"uuid": "{2}", "location": "{3}"}}]}},
           {{"uuid": "{1}", "room": "Cuisine"}}]}})",
        member_uuid, solo_uuid, renderer_uuid, gmediarender_location(gmr_port));
    fake_log_ = new fs::path(dir_->path() / "fake.log");
    fake_ = new Service(net_->in_second({"/usr/bin/python3", "-u", KAL_SOURCE_DIR "/tests/support/ssdp_fake.py",
                                         "--address", NetnsPair::second_ip, "--config", config.string()}),
                        {path_env}, *fake_log_);
    const bool ready = wait_until([&] {
      // The ports on the ready line are not needed here, since these tests reach the players
      // through the search.
      return !fake_->running() || read_file(*fake_log_).find("ready ") != std::string::npos;
    });
    // The wait also ends when the script exits, so running is asked once more.
    if (!ready || !fake_->running()) failure_ = "the SSDP fake did not start: " + read_file(*fake_log_);
  }

  static void TearDownTestSuite() {
    // A null state_ means that the setup ended before the hooks were installed, and there is
    // nothing to withdraw.
    if (state_) {
      // The device is let go and the hooks emptied while the servers still run and the application
      // still exists.
      network::apply(std::nullopt);
      commands::playback::install({});
    }
    if (fake_) fake_->stop();
    if (gmr_) gmr_->service.stop();
    if (stream_server_) stream_server_->stop(std::chrono::seconds(2));
    // The pool, the application and its event list stay: a monitor that
    // is still between two polls may yet read them.
    delete fake_;
    delete gmr_;
    delete music_;
    delete fake_log_;
    delete net_;
  }

  void SetUp() override {
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    // A test that killed the renderer leaves it to the next one to start.
    if (!gmr_->service.running()) {
      // Started with the same port, UUID and name each time, so ids and group data from before a
      // restart still fit.
      ASSERT_TRUE(gmr_->start(*net_, dir_->path(), gmr_port, renderer_uuid, gmr_name,
                              gmediarender_audio_pipe(out_file())))
          << read_file(gmr_->log);
    }
    // A command without a result answers the JSON null. The fallback makes an error compare
    // unequal instead of being read as an answer.
    ASSERT_EQ(call("set_network_players_enabled", R"({"enabled":true})").value_or("?"), "null");
    // Full volume: the renderer's output is then the decode itself.
    ASSERT_TRUE(gmr().set_volume(100));
    // Comes last, so events caused by this preparation do not show up in the test's sequence.
    events_->clear();
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped SetUp too, when the suite may have no application
    // to call.
    if (!state_) return;
    (void)call("network_player_select", R"({"id":null})");
  }

  // Runs a command through the same table and handler for each test and turns the callback's
  // answer into a return value. The table is built at the first call and kept.
  static Result<std::string> call(std::string name, std::string args = "{}") {
    namespace handler = commands::handler;
    static const handler::CommandTable table(
        {commands::network_commands(), commands::playback_commands(), commands::audio_commands()});
    // Shared with the callback: if the wait below gives up, a late answer still finds a live
    // promise.
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    handler::CommandContext context{state_, app_, nullptr};
    handler::handle(table, context, {std::move(name), std::move(args), [answer](Result<std::string> r) {
                                       answer->set_value(std::move(r));
                                     }});
    // A command that does not answer becomes an ordinary error after the deadline, instead of
    // blocking the run.
    if (future.wait_for(event_deadline) != std::future_status::ready) return fail("no answer");
    return future.get();
  }
  // Folds success and error into one string, so a comparison with "null" shows the error text when
  // it fails.
  static std::string ok(const std::string& name, const std::string& args = "{}") {
    auto r = call(name, args);
    return r ? *r : "error: " + r.error();
  }
  static std::string path_args(const fs::path& file) { return Json{{"path", file.string()}}.dump(); }

  // Chooses a device by id, searching first when the last search does not
  // hold it.
  static std::string choose(const std::string& id) {
    const std::string args = Json{{"id", id}}.dump();
    auto chosen = call("network_player_select", args);
    // Matches the exact error text for an unknown device; the search then runs and the choice is
    // tried once more. Other errors go back to the test unchanged. Rewording that message in the
    // command would stop this retry.
    if (!chosen && chosen.error() == "lecteur inconnu : relancez la recherche") {
      (void)call("network_players_discover");
      chosen = call("network_player_select", args);
    }
    return chosen ? *chosen : "error: " + chosen.error();
  }

  static fs::path out_file() { return dir_->path() / "OUT"; }
  static fs::path music(const char* name) { return dir_->path() / name; }
  // A controller of the test's own, outside the session, to ask the renderer directly what it is
  // doing.
  static np::Controller gmr() {
    np::Renderer r = gmr_->renderer;
    return np::Controller(std::move(r));
  }
  static std::string gmr_state() { return gmr().transport_state().value_or(""); }
  // The renderer stopped and its file no longer grows: all it played is there.
  static bool settled() {
    return wait_until(
        [] {
          std::error_code ec;
          const auto before = fs::file_size(out_file(), ec);
          // A capture that does not exist yet counts as not settled, so the wait goes on after
          // fresh_capture has removed the file.
          if (ec || gmr_state() != "STOPPED") return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          return fs::file_size(out_file(), ec) == before && !ec;
        },
        event_deadline, std::chrono::milliseconds(200));
  }
  // Where the renderer writes starts empty: each new pipeline opens the
  // file anew.
  static void fresh_capture() {
    std::error_code ec;
    // The error is dropped, as there may be no file to remove. Called before playing starts, so
    // that old audio is not taken for new.
    fs::remove(out_file(), ec);
  }
  static std::string fake_log() { return read_file(*fake_log_); }

  struct Music {
    std::string a, b, sweep, radio;  // s16le decodes
  };

  static inline NetnsPair* net_ = nullptr;
  static inline TempDir* dir_ = nullptr;
  static inline Music* music_ = nullptr;
  static inline state::AppState* state_ = nullptr;
  static inline platform::shell::App* app_ = nullptr;
  static inline Events* events_ = nullptr;
  static inline platform::http::Server* stream_server_ = nullptr;
  static inline Gmediarender* gmr_ = nullptr;
  static inline Service* fake_ = nullptr;
  static inline fs::path* fake_log_ = nullptr;
  static inline std::string skip_, failure_;
};

const std::string gmr_id = std::string("uuid:") + renderer_uuid;

TEST_F(RendererPlaybackNetnsTest, TheSearchFindsTheRendererAndTheSonosPlayers) {
  const auto found = platform::json::parse(ok("network_players_discover"));
  ASSERT_TRUE(found && found->is_array()) << ok("network_players_discover");
  std::vector<std::string> names;
  for (const auto& view : *found) names.push_back(view["name"].get<std::string>());
  // The order ignores case: by bytes, the capital of Salon would come before kt-renderer.
  EXPECT_EQ(names, (std::vector<std::string>{"Cuisine", gmr_name, "Salon"})) << found->dump();
  const auto it = std::ranges::find_if(*found, [](const Json& v) { return v["id"] == gmr_id; });
  ASSERT_NE(it, found->end()) << found->dump();
  EXPECT_EQ((*it)["ip"], NetnsPair::second_ip);
  EXPECT_EQ((*it)["kind"], "upnp");
  EXPECT_EQ(choose(gmr_id), "null");
  const auto selected = platform::json::parse(ok("network_player_selected"));
  ASSERT_TRUE(selected && selected->is_object());
  EXPECT_EQ((*selected)["id"], gmr_id);
}

TEST_F(RendererPlaybackNetnsTest, TwoTracksPlayBackToBackAndTheSessionFollowsTheHandOver) {
  ASSERT_EQ(choose(gmr_id), "null");
  fresh_capture();
  const fs::path a = music("a.flac"), b = music("b.flac");
  ASSERT_EQ(ok("play_file", path_args(a)), "null") << events_->list().size();
  ASSERT_EQ(ok("set_next_track", path_args(b)), "null");
  ASSERT_TRUE(events_->wait_for({"playback-ended", quoted(b)})) << testing::PrintToString(events_->session());
  // The whole sequence is compared: the hand-over gives one track-advanced and no playback-ended
  // for the first track, and preparing is not announced again.
  EXPECT_EQ(events_->session(), (std::vector<Event>{{"playback-preparing", "true"},
                                                    {"playback-preparing", "false"},
                                                    {"track-advanced", quoted(b)},
                                                    {"playback-ended", quoted(b)}}));
  ASSERT_TRUE(settled()) << read_file(gmr_->log);
  // Three seconds are 529200 bytes a track, 1058400 together, and equality leaves no room for a
  // gap at the join.
  const std::string both = music_->a + music_->b;
  const std::string got = read_file(out_file());
  EXPECT_TRUE(got == both) << first_difference(got, both);
}

// A track paused, resumed and sought to 2 s: the capture holds the decode
// from some s to its end, s within the renderer's seek granularity of 2 s,
// after what played before the seek (the decode's start, as far as the
// sink kept it: GStreamer's filesink empties its file when a seek flushes
// it, so gmediarender's capture is the part after the seek alone).
TEST_F(RendererPlaybackNetnsTest, PauseResumeAndSeekAreHeardInTheRenderersOutput) {
  ASSERT_EQ(choose(gmr_id), "null");
  fresh_capture();
  // A sweep makes each moment distinct, so the place where the seek landed can be read from the
  // samples. A 440 Hz tone would repeat every 2205 frames, 50 ms, and leave it open.
  const fs::path sweep = music("sweep.flac");
  ASSERT_EQ(ok("play_file", path_args(sweep)), "null");
  ASSERT_TRUE(events_->wait_for({"playback-preparing", "false"}));
  // PLAYING comes before the pipeline runs: wait until the position moves.
  const auto position = [] {
    const auto p = platform::json::parse(ok("get_progress"));
    // -1 stands for a position not known yet and fails the comparisons with a greater sign below.
    return p && p->is_array() && (*p)[0].is_number() ? (*p)[0].get<double>() : -1.0;
  };
  ASSERT_TRUE(wait_until([&] { return position() > 0; })) << ok("get_progress");

  ASSERT_EQ(ok("pause_play"), "null");
  EXPECT_TRUE(wait_until([] { return gmr_state() == "PAUSED_PLAYBACK"; })) << gmr_state();
  EXPECT_TRUE(session::state()->paused);
  const double paused_at = position();
  // The same command pauses and resumes, so the state is checked after each call to know which of
  // the two happened.
  ASSERT_EQ(ok("pause_play"), "null");
  EXPECT_TRUE(wait_until([] { return gmr_state() == "PLAYING"; })) << gmr_state();
  EXPECT_FALSE(session::state()->paused);
  // As at the start: the seek goes once the resumed pipeline runs.
  ASSERT_TRUE(wait_until([&] { return position() > paused_at; })) << ok("get_progress");
  ASSERT_EQ(ok("seek_to", R"({"position":2})"), "null");
  ASSERT_TRUE(events_->wait_for({"playback-ended", quoted(sweep)})) << testing::PrintToString(events_->session());
  ASSERT_TRUE(settled()) << read_file(gmr_->log);

  // The capture ends as the decode does: the longest such end is what
  // played after the seek; whatever came before it is the decode's start.
  const std::string& want = music_->sweep;
  const std::string got = read_file(out_file());
  // Playing once with a skip forward cannot write more than the full decode.
  ASSERT_LE(got.size(), want.size());
  // Walks both strings from their ends, so g stops at the first byte, counted backwards, where
  // they differ.
  const auto [g, w] = std::mismatch(got.rbegin(), got.rend(), want.rbegin(), want.rend());
  // Rounded down to whole frames, since single bytes may agree by chance past the join: 1000003
  // equal bytes count as 1000000.
  const std::size_t rest = (g - got.rbegin()) / frame_bytes * frame_bytes;
  // The decode has 1234800 bytes. If the capture is the 882000 bytes played after an exact seek,
  // rest is 882000, p is 0 and s is 352800, which is frame 88200, or 2 s.
  const std::size_t p = got.size() - rest, s = want.size() - rest;
  ASSERT_GT(rest, 0u) << "the capture does not end as the decode does";
  // With p at 0 nothing was kept from before the seek, and this comparison of empty ranges holds.
  EXPECT_EQ(got.compare(0, p, want, 0, p), 0) << "before the seek the capture is not the decode's start";
  const double landed = static_cast<double>(s / frame_bytes) / rate;
  EXPECT_NEAR(landed, 2.0, 0.25) << "the decode's start for " << static_cast<double>(p / frame_bytes) / rate
                                 << " s, then from " << landed << " s";
  RecordProperty("seek_landed_at_frame", static_cast<int>(s / frame_bytes));
}

TEST_F(RendererPlaybackNetnsTest, TheVolumeSetIsTheVolumeRead) {
  ASSERT_EQ(choose(gmr_id), "null");
  ASSERT_EQ(ok("set_volume", R"({"volume":50})"), "null");
  EXPECT_EQ(ok("get_volume"), "50");
  // The same volume is read three ways: by the command, from the session, and from the renderer
  // itself.
  EXPECT_EQ(session::volume(), 50u);
  EXPECT_EQ(gmr().volume(), 50u);
}

TEST_F(RendererPlaybackNetnsTest, ARadioStreamPlaysAsTheLiveTrackUntilItEnds) {
  ASSERT_EQ(choose(gmr_id), "null");
  fresh_capture();
  const std::string url = fmt::format("http://{}:{}/radio.mp3", NetnsPair::first_ip, stream_server_->port());
  const helper::event::Emitter emit = [](std::string_view name, std::string payload) { events_->add(name, payload); };
  // Started through the installed hook itself, with the test's own emitter writing to the same
  // event list.
  const auto started = commands::playback::hooks()->session_play_stream(emit, {url, "Radio Kal", "MP3", std::nullopt});
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(events_->wait_for({"playback-preparing", "false"})) << testing::PrintToString(events_->session());
  {
    const auto s = session::state();
    ASSERT_TRUE(s->current);
    // The pair holds the track's identity and the address sent to the renderer. A stream has no
    // file, so a fixed path identifies it, in the events as well.
    EXPECT_EQ(s->current->first, session::radio_path);
    EXPECT_EQ(s->current->second, url);  // not a Sonos player: the URL as it is
  }
  const auto live = quoted(session::radio_path);
  ASSERT_TRUE(events_->wait_for({"playback-ended", live})) << testing::PrintToString(events_->session());
  EXPECT_EQ(events_->session(), (std::vector<Event>{{"playback-preparing", "true"},
                                                    {"playback-preparing", "false"},
                                                    {"playback-ended", live}}));
  ASSERT_TRUE(settled()) << read_file(gmr_->log);

  // GStreamer's MP3 decoder against ffmpeg's, aligned by cross-correlation.
  const auto want = samples(music_->radio), got = samples(read_file(out_file()));
  // Half the samples are required first, since an alignment over a short piece would prove little.
  ASSERT_GT(got.size(), want.size() / 2) << "the renderer played too little of the stream";
  const long lag = best_lag(want, got);
  const long frames = static_cast<long>(want.size() / 2), got_frames = static_cast<long>(got.size() / 2);
  // Frame i of want pairs with i + lag of got, so both ends are cut to where the two exist, less
  // 4410 frames to leave out the edges. With 176400 frames each and a lag of 100, the range is
  // 4410 to 171890: 167480 frames, above the 141120 required.
  const long from = std::max(0L, -lag) + rate / 10, to = std::min(frames, got_frames - lag) - rate / 10;
  ASSERT_GT(to - from, frames * 8 / 10) << "overlap of " << to - from << " frames at lag " << lag;
  double signal = 0, noise = 0;
  for (long i = from; i < to; ++i)
    for (int c = 0; c < 2; ++c) {
      const double x = want[2 * i + c], y = got[2 * (i + lag) + c];
      signal += x * x, noise += (x - y) * (x - y);
    }
  // The floor keeps identical decodes from dividing by zero. 40 dB means the signal has 10000
  // times the energy of the difference.
  const double snr = 10 * std::log10(signal / std::max(noise, 1e-9));
  EXPECT_GT(snr, 40.0) << "lag " << lag;
  RecordProperty("lag_frames", static_cast<int>(lag));
  RecordProperty("snr_db", static_cast<int>(snr));
}

TEST_F(RendererPlaybackNetnsTest, ARendererThatDiesIsReportedLostByName) {
  ASSERT_EQ(choose(gmr_id), "null");
  ASSERT_EQ(ok("play_file", path_args(music("sweep.flac"))), "null");
  ASSERT_TRUE(events_->wait_for({"playback-preparing", "false"}));
  // Killed only once it plays: killed during the Play call, the call fails
  // instead ("network-player-error"), which is another case.
  ASSERT_TRUE(wait_until([] { return gmr_state() == "PLAYING"; })) << gmr_state();
  // Leaves no renderer running; the next SetUp finds that and starts one.
  gmr_->service.stop();
  EXPECT_TRUE(events_->wait_for({"network-player-lost", quoted(gmr_name)}))
      << testing::PrintToString(events_->session());
  // Still chosen and current: the session waits for it to come back.
  EXPECT_TRUE(session::is_active());
  EXPECT_TRUE(session::state()->current);
}

TEST_F(RendererPlaybackNetnsTest, ASonosMemberPlaysOnItsCoordinatorAndKeepsItsOwnVolume) {
  const std::string member_id = fmt::format("uuid:{}_MR", member_uuid);
  ASSERT_EQ(choose(member_id), "null");
  fresh_capture();
  // Taken after the choice, so the log checks below cover what playing and setting the volume
  // sent, not earlier tests.
  const std::size_t log_from = fake_log().size();
  const fs::path a = music("a.flac");
  ASSERT_EQ(ok("play_file", path_args(a)), "null");
  ASSERT_TRUE(events_->wait_for({"playback-ended", quoted(a)})) << testing::PrintToString(events_->session());
  ASSERT_TRUE(settled()) << read_file(gmr_->log);
  const std::string got = read_file(out_file());
  // The member was chosen, yet the audio is in gmediarender's file: the transport went to the
  // coordinator.
  EXPECT_TRUE(got == music_->a) << first_difference(got, music_->a);

  ASSERT_EQ(ok("set_volume", R"({"volume":30})"), "null");
  EXPECT_EQ(ok("get_volume"), "30");
  // Still the value from SetUp, so the 30 reached the member alone.
  EXPECT_EQ(gmr().volume(), 100u);
  const std::string log = fake_log().substr(log_from);
  const std::string member_path = fmt::format("/{}/MediaRenderer/", member_uuid);
  EXPECT_NE(log.find(fmt::format("soap {}RenderingControl/Control SetVolume ", member_path)), std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("DesiredVolume": "30")"), std::string::npos) << log;
  EXPECT_NE(log.find(fmt::format("soap /{}/ZoneGroupTopology/Control GetZoneGroupState", member_uuid)),
            std::string::npos)
      << log;
  // No transport action at all was sent to the member itself.
  EXPECT_EQ(log.find(fmt::format("soap {}AVTransport/Control", member_path)), std::string::npos) << log;
}

TEST_F(RendererPlaybackNetnsTest, AnMp3StationOnASonosPlayerGoesAsItsRadioAddress) {
  ASSERT_EQ(choose(fmt::format("uuid:{}_MR", solo_uuid)), "null");
  const std::size_t log_from = fake_log().size();
  const std::string where = fmt::format("{}:{}/radio.mp3", NetnsPair::first_ip, stream_server_->port());
  const helper::event::Emitter emit = [](std::string_view name, std::string payload) { events_->add(name, payload); };
  const auto started =
      commands::playback::hooks()->session_play_stream(emit, {"http://" + where, "Radio Kal", "MP3", std::nullopt});
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(events_->wait_for({"playback-preparing", "false"})) << testing::PrintToString(events_->session());
  const std::string log = fake_log().substr(log_from);
  const std::string transport = fmt::format("soap /{}/MediaRenderer/AVTransport/Control ", solo_uuid);
  const auto set = log.find(transport + "SetAVTransportURI ");
  ASSERT_NE(set, std::string::npos) << log;
  // Cut to the one line, so the address found below belongs to this action and not to a later one.
  const std::string line = log.substr(set, log.find('\n', set) - set);
  EXPECT_NE(line.find(fmt::format(R"("CurrentURI": "x-rincon-mp3radio://{}")", where)), std::string::npos) << line;
  // Searched from the SetAVTransportURI line onwards, which also proves the order: address first,
  // then Play.
  EXPECT_NE(log.find(transport + "Play ", set), std::string::npos) << log;
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
