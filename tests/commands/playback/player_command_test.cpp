// The playback commands through the dispatcher on a real database: the
// engine plays files made by ffmpeg into a null output that keeps real time;
// events are recorded through the application's sink.
#include "commands/playback/player_command.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/audio_startup.hpp"
#include "commands/library/catalogue_command_fixture.hpp"
#include "commands/playback/playback.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_output/render/time_stretcher.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/live/live.hpp"
#include "core/podcast/download/registry.hpp"
#include "core/subsonic/stream.hpp"
#include "helper/files/path_key.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/utf8.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/podcast_service.hpp"
#include "support/audio_fixtures.hpp"
#include "support/deadline.hpp"
#include "support/feed_server.hpp"
#include "support/null_output_port.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace pb = kal::commands::playback;
namespace dl = kal::core::podcast::download;
namespace podcast = kal::service::podcast;
using kal::core::audio_player::AUDIO_PLAYER;
using kal::core::audio_player::AudioPlayer;
using kal::test::AudioFixture;

struct Event {
  std::string name, payload;
  bool operator==(const Event&) const = default;
};

// Records events that come from the command's thread and from the play thread while the test
// thread reads them; the mutex covers every access to the list.
class Events {
 public:
  void add(std::string_view name, std::string_view payload) {
    std::lock_guard lock(mutex_);
    list_.push_back({std::string(name), std::string(payload)});
    changed_.notify_all();
  }
  // Returns a copy, so a test can walk through it without holding the lock while new events
  // arrive.
  std::vector<Event> list() const {
    std::lock_guard lock(mutex_);
    return list_;
  }
  // Searches the whole list on each wake, so an event recorded before the call also counts. Use
  // clear() first when a fresh one is meant. Returns false once the deadline has passed.
  bool wait_for(const std::string& name) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kal::test::event_deadline, [&] {
      for (const auto& e : list_)
        if (e.name == name) return true;
      return false;
    });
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

// A download that records what it was asked and answers as told.
struct FakeDownload final : podcast::EpisodeDownload {
  // The last arguments of wait_for, kept so that a test can check how much was asked for and for
  // how long.
  std::uint64_t bytes = 0;
  std::chrono::seconds limit{0};
  // A plain false means that the bytes did not come in time; an error is the download's own
  // failure. The command reports the two with different texts.
  kal::Result<bool> answer = false;
  // Answers at once whatever the limit, which lets a test cover the one-hour wait without waiting.
  kal::Result<bool> wait_for(std::uint64_t b, std::chrono::seconds l) override {
    bytes = b;
    limit = l;
    return answer;
  }
};

// Puts an AudioPlayer on a null output into the process-wide slot, records the application's
// events and counts the starts of the play thread. The player, the hooks and the play thread are
// all installed globally, so SetUp and TearDown have to match.
class PlayerCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  // The base receives the address of app_ before that member is constructed. SetUp later assigns
  // to the same object, so the pointer stays good and leads to the recording application.
  PlayerCommandTest() : CatalogueCommandTest(std::chrono::seconds(60), &app_) {}

  void SetUp() override {
    CatalogueCommandTest::SetUp();
    // Moves the application's data folder into the test's temporary one. The episodes() path below
    // depends on it.
    setenv("XDG_DATA_HOME", (dir_.path() / "share").c_str(), 1);
    // The empty deleter is deliberate: state_ belongs to the fixture, and the shared pointer must
    // not free it.
    app_ = kal::platform::shell::App::detached(std::shared_ptr<void>(&state_, [](void*) {}),
                                               [this](std::string_view n, std::string_view p) { events_.add(n, p); });
    kal::test::NullPortSettings settings;
    // The output has to take real time, so that a 30-second file is still playing when a test
    // looks at it or replaces it.
    settings.clocked = true;
    // With files of 30 seconds and no test here reading the sound, keeping the samples would just
    // use memory.
    settings.keep_samples = false;
    port_ = std::make_shared<kal::test::NullOutputPort>(settings);
    auto services = std::make_shared<kal::core::audio_player::PlaybackServices>();
    services->outputs = port_;
    auto body = kal::core::audio_player::make_play_thread(services);
    // Wraps the real play thread to count its starts. The count rises when the thread runs, which
    // can be after play_file has answered, so a test that has not waited for playback must poll
    // it.
    pb::install_play_thread([this, body](kal::core::audio_player::PlayContext& c) {
      ++starts_;
      return body(c);
    });
    player_ = std::make_shared<AudioPlayer>();
    AUDIO_PLAYER.install(player_);
    // Empty hooks bring back the default behaviour, in case an earlier test in this process left
    // its own.
    pb::install({});
    podcast::install_hooks({});
  }
  void TearDown() override {
    // Stops playback first, while the player, the output and the event list it may still use
    // exist. The global slot is emptied afterwards.
    player_->stop();
    AUDIO_PLAYER.take();
    // Hooks capture a test's local variables by reference; one left installed would use them after
    // they are gone.
    pb::install({});
    podcast::install_hooks({});
    CatalogueCommandTest::TearDown();
  }

  // Makes a FLAC file whose title is its name. A failure is recorded with EXPECT, since ASSERT
  // cannot be used in a function that returns a value; the caller then gets an empty path.
  fs::path sine(double hz, double seconds, const std::string& name) {
    AudioFixture f;
    f.sox = true;
    f.codec = "flac";
    f.extension = "flac";
    f.seconds = seconds;
    f.name = name + ".flac";
    f.metadata = {{"title", name}};
    auto path = kal::test::make_audio_fixture(f);
    (void)hz;
    EXPECT_FALSE(path.empty());
    return path;
  }
  // A path below this folder is treated as an episode by the commands, whether or not the file
  // exists.
  fs::path episodes() { return dir_.path() / "share" / "com.zembraloque.kalvestra" / "podcasts"; }
  // Expects the command itself to succeed even when the track cannot be played: such failures
  // arrive as events, not as the command's answer.
  void play(const std::string& path) { ok("play_file", Json{{"path", path}}.dump()); }
  // A podcast with `speed` (SQL text) and one episode whose file is `path`.
  void episode(const std::string& path, const std::string& speed, const std::string& author = "'Author'") {
    // Deletes before inserting, so that a test can call this repeatedly with the same ids, 7 and
    // 9. Speed and author are pasted in as SQL, which allows NULL; the path is quoted. The
    // duration of 1234 is far from any real file's, so a test can tell which source a length came
    // from.
    sql("DELETE FROM podcast_episodes; DELETE FROM podcasts;"
        "INSERT INTO podcasts (id, profil_id, feed_url, title, author, playback_speed) VALUES (7, 1, 'http://f', "
        "'Show', " + author + ", " + speed + ");"
        "INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, duration, local_path) VALUES "
        "(9, 7, 'g', 'Episode', 'http://e', 1234, " + q(path) + ");");
  }
  // Asks for three things together: the session is for this path, the player is running and the
  // position has moved. A session alone would not show that sound is reaching the output. Gives up
  // at the deadline.
  bool wait_playing(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + kal::test::event_deadline;
    while (std::chrono::steady_clock::now() < until) {
      // There may be no session yet, or still the previous track's, while a start is under way.
      auto s = player_->current_session();
      if (s && s->path() == path && player_->playing() && player_->position() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  Events events_;
  // A placeholder until SetUp assigns the recording application.
  kal::platform::shell::App app_ = kal::platform::shell::App::detached(nullptr, nullptr);
  std::shared_ptr<kal::test::NullOutputPort> port_;
  std::shared_ptr<AudioPlayer> player_;
  // Atomic because the play threads raise it while the test thread reads it.
  std::atomic<int> starts_{0};
};

// The same sound is played from two places, so any difference in speed or output mode comes from
// the path.
TEST_F(PlayerCommandTest, SpeedAndSharedOutputFollowThePathKind) {
  namespace out = kal::core::audio_output;
  const auto source = sine(440, 30, "plain");
  fs::create_directories(episodes());
  const std::string ep = (episodes() / "ep.flac").string();
  fs::copy_file(source, ep);
  // The podcast's own speed wins and is held between 0.5 and 3: 5 becomes 3, 0.25 becomes 0.5,
  // 1.25 stays. When it is NULL the podcast_speed setting applies, giving 1.5, and a setting that
  // is not a number gives 1.
  struct Case {
    std::string speed, setting;
    float expected;
  } cases[] = {{"5", "", 3.0f}, {"0.25", "", 0.5f}, {"1.25", "", 1.25f}, {"NULL", "1.5", 1.5f}, {"NULL", "abc", 1.0f}};
  for (const auto& c : cases) {
    episode(ep, c.speed);
    // Without this a setting from an earlier pass would stay, and the insert below would meet an
    // existing key.
    sql("DELETE FROM settings WHERE key = 'podcast_speed';");
    if (!c.setting.empty()) sql("INSERT INTO settings (key, value) VALUES ('podcast_speed', " + q(c.setting) + ");");
    play(ep);
    EXPECT_EQ(ok("playback_speed", "{}"), c.expected) << c.speed << " " << c.setting;
    // A process-wide preference: playing an episode turns it on, and the plain file played after
    // the loop has to turn it off again.
    EXPECT_TRUE(out::preference::SHARED_ONLY.load());
    EXPECT_TRUE(wait_playing(ep));
  }
  play(source.string());
  EXPECT_EQ(ok("playback_speed", "{}"), 1.0);
  EXPECT_FALSE(out::preference::SHARED_ONLY.load());
  EXPECT_TRUE(wait_playing(source.string()));
  for (const auto& e : events_.list()) EXPECT_NE(e.name, "podcast-error");
}

// The library's own download, read by the program's play thread while it grows.
TEST_F(PlayerCommandTest, AnUndownloadedEpisodePlaysWhileItDownloads) {
  // The fixture's counting play thread is replaced by one with the program's own services, which
  // can read a file that is still growing. The output stays the null one, so no sound device is
  // needed.
  auto services = kal::app::program_playback_services();
  services->outputs = port_;
  pb::install_play_thread(kal::core::audio_player::make_play_thread(services));
  const fs::path www = dir_.path() / "www";
  fs::create_directories(www);
  fs::copy_file(sine(440, 30, "episode"), www / "ep.flac");
  kal::test::FeedServer server(www, dir_.path());
  const std::string ep = (episodes() / "Show" / "ep.flac").string();
  episode(ep, "NULL");
  // Asks the server to send at a limited rate, so that playback can begin before the last byte has
  // arrived.
  sql("UPDATE podcast_episodes SET audio_url = " + q(server.base() + "/ep.flac?rate=400000"));
  // A process-wide switch, off for the other tests, which is why it is set back below once the
  // download has been recorded.
  podcast::ENABLED = true;
  play(ep);
  EXPECT_TRUE(wait_playing(ep));
  // The recorded path marks the end of the download. Comparing the two files before that could
  // read a part of one.
  EXPECT_TRUE(kal::test::wait_until([&] { return value("SELECT file_path FROM podcast_episodes WHERE id = 9") == ep; }));
  podcast::ENABLED = false;
  EXPECT_EQ(kal::test::read_file(ep), kal::test::read_file(www / "ep.flac"));
  for (const auto& e : events_.list()) EXPECT_NE(e.name, "podcast-error") << e.payload;
}

// Goes through the ways an episode can fail before the engine is involved. Each ends with one
// event that closes the preparation and one that names the reason.
TEST_F(PlayerCommandTest, AnEpisodeNotOnDiskIsPreparedOrReported) {
  const std::string ep = (episodes() / "missing.mp3").string();
  // The payloads are JSON texts, hence the inner quotes. No row exists for this path yet, so the
  // episode is unknown.
  const std::vector<Event> failed_with_unknown{{"playback-preparing", "false"}, {"podcast-error", "\"épisode inconnu\""}};
  play(ep);
  EXPECT_EQ(events_.list(), failed_with_unknown);
  events_.clear();
  episode(ep, "NULL");
  play(ep);
  EXPECT_EQ(events_.list(), (std::vector<Event>{{"playback-preparing", "false"},
                                                 {"podcast-error", "\"podcasts désactivés dans les réglages\""}}));
  // A download that is too slow, per mode: the first 384 KiB in 30 s, or all of it in an hour.
  auto download = std::make_shared<FakeDownload>();
  podcast::PodcastHooks hooks;
  hooks.enabled = [] { return true; };
  // Hands every caller the same fake, so that the test can read what the command asked of it. Id 9
  // is the row made by episode().
  hooks.start_download = [download](kal::platform::db::Pool&, const std::string&, std::int64_t id)
      -> kal::Result<std::shared_ptr<podcast::EpisodeDownload>> {
    EXPECT_EQ(id, 9);
    return download;
  };
  podcast::install_hooks(hooks);
  // Without a setting the mode is the streaming one. 393216 is 384 × 1024, enough to begin; the
  // largest 64-bit number stands for the whole file, whose size need not be known.
  struct Case {
    std::string mode;
    std::uint64_t bytes;
    long limit;
  } cases[] = {{"", 393216, 30}, {"stream", 393216, 30}, {"download", std::numeric_limits<std::uint64_t>::max(), 3600}};
  for (const auto& c : cases) {
    events_.clear();
    sql("DELETE FROM settings WHERE key = 'podcast_play_mode';");
    if (!c.mode.empty()) sql("INSERT INTO settings (key, value) VALUES ('podcast_play_mode', " + q(c.mode) + ");");
    play(ep);
    EXPECT_EQ(download->bytes, c.bytes) << c.mode;
    EXPECT_EQ(download->limit.count(), c.limit) << c.mode;
    EXPECT_EQ(events_.list(), (std::vector<Event>{{"playback-preparing", "false"},
                                                   {"podcast-error", "\"téléchargement trop lent\""}}));
  }
  // The download's own error.
  events_.clear();
  // Now wait_for returns an error instead of false, and its text has to reach the page unchanged.
  download->answer = kal::fail("HTTP 404");
  play(ep);
  EXPECT_EQ(events_.list().back(), (Event{"podcast-error", "\"HTTP 404\""}));
  // Not one of these calls may have reached the play thread.
  EXPECT_EQ(starts_.load(), 0);
}

// A remote call is held in its preparation while a local file starts, then let go once with
// success and once with failure. In both cases it is out of date and has to end without playing or
// reporting.
TEST_F(PlayerCommandTest, AStaleRemoteCallPlaysAndSaysNothing) {
  // Without a remote service: the default refusal, reported.
  play("remote://1/a");
  EXPECT_EQ(events_.list(), (std::vector<Event>{{"playback-preparing", "false"}, {"server-play-error", "\"serveur inconnu\""}}));
  events_.clear();

  const auto local = sine(440, 30, "local").string();
  // The mutex guards the two flags of a handshake: entered says that the remote call is inside
  // prepare, release lets it go on.
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  pb::PlaybackHooks hooks;
  hooks.prepare = [&](const std::string& path, kal::platform::db::Pool&, pb::WaitMode) -> kal::Result<void> {
    // Local paths pass straight through; otherwise the call meant to overtake would be held as
    // well.
    if (!path.starts_with("remote://")) return {};
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    // The wait is limited, so a test that goes wrong fails instead of hanging.
    cv.wait_for(lock, kal::test::event_deadline, [&] { return release; });
    // One path succeeds and the others fail, which gives the loop below both endings.
    return path == "remote://1/ok" ? kal::Result<void>() : kal::fail("délai dépassé");
  };
  // The abandon loop: the other prepared track's download is cancelled, the played one's is not.
  const fs::path cache = dir_.path() / "share" / "com.zembraloque.kalvestra" / "servers-cache";
  // Downloads in the registry, not transferring: only their flags matter here.
  auto running = [](const fs::path& target) {
    auto d = std::make_shared<dl::Download>(target, std::nullopt);
    // The registry is shared by the whole process and is looked up by path key, so the entry needs
    // the same key that a search by target would make.
    std::lock_guard lock(dl::ACTIVE().mutex);
    dl::ACTIVE().downloads[kal::helper::files::path_key(target.string())] = d;
    return d;
  };
  // Two targets lie in the servers' cache and one in an offline folder. Only downloads into the
  // cache may be given up when another track starts.
  auto a = running(cache / "a.flac"), b = running(cache / "b.flac"),
       offline = running(dir_.path() / "offline" / "c.flac");
  kal::core::subsonic::stream::register_("remote://1/a", a->target.string());
  kal::core::subsonic::stream::register_("remote://1/b", b->target.string());
  kal::core::subsonic::stream::register_("remote://1/c", offline->target.string());
  pb::install(hooks);
  for (const std::string held : {"remote://1/ok", "remote://1/b"}) {
    events_.clear();
    // On its own thread because play does not return while prepare holds it.
    std::thread stale([&] { play(held); });
    {
      std::unique_lock lock(m);
      // The remote call has to be inside prepare before the local one is made. Otherwise the local
      // call could come first and be the one that is out of date.
      ASSERT_TRUE(cv.wait_for(lock, kal::test::event_deadline, [&] { return entered; }));
    }
    play(local);
    ASSERT_TRUE(wait_playing(local));
    {
      std::lock_guard lock(m);
      release = true;
      // Cleared under the same lock, so that the second pass waits for its own remote call.
      entered = false;
    }
    cv.notify_all();
    // Joined before release is cleared: a waiter that saw it false again would stay until the
    // deadline.
    stale.join();
    release = false;
    // Only the local playback's own events.
    for (const auto& e : events_.list()) EXPECT_NE(e.name, "server-play-error") << held;
    // The local track is still the current one after the late call has ended.
    EXPECT_EQ(player_->current_session()->path(), local);
  }
  // One start for each of the two local calls, none for the remote ones.
  EXPECT_EQ(starts_.load(), 2);
  EXPECT_TRUE(a->cancelled.load());
  EXPECT_TRUE(b->cancelled.load());  // abandoned by the local call
  EXPECT_FALSE(offline->cancelled.load());
  {
    // The prepared files, the recent ones and the downloads are process-wide, so each table is
    // emptied under its own lock before the next test.
    std::lock_guard lock(kal::core::subsonic::stream::PREPARED().mutex);
    kal::core::subsonic::stream::PREPARED().files.clear();
  }
  {
    std::lock_guard lock(kal::core::subsonic::stream::RECENT().mutex);
    kal::core::subsonic::stream::RECENT().files.clear();
  }
  std::lock_guard lock(dl::ACTIVE().mutex);
  dl::ACTIVE().downloads.clear();
}

// play_file replaces the current track, unlike play(), which toggles the pause. With several calls
// under way, the newest wins.
TEST_F(PlayerCommandTest, ALaterCallReplacesThePlayingTrack) {
  const auto a = sine(440, 30, "a").string(), b = sine(440, 30, "b").string();
  play(a);
  ASSERT_TRUE(wait_playing(a));
  play(b);
  ASSERT_TRUE(wait_playing(b));
  EXPECT_FALSE(player_->paused());
  EXPECT_EQ(starts_.load(), 2);

  // Ten calls held together in their preparation: only the newest starts.
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  pb::PlaybackHooks hooks;
  // Holds each call until all ten are inside. The tenth finds the condition already met and wakes
  // the rest, so no call is finished before the others have arrived.
  hooks.prepare = [&](const std::string&, kal::platform::db::Pool&, pb::WaitMode) -> kal::Result<void> {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lock, kal::test::event_deadline, [&] { return waiting == 10; });
    return {};
  };
  pb::install(hooks);
  std::vector<std::thread> calls;
  const auto paths = std::vector<std::string>{a, b};
  // The index is captured by value because the loop variable changes while the threads start;
  // everything else is shared by reference.
  for (int i = 0; i < 10; ++i) calls.emplace_back([&, i] { play(paths[i % 2]); });
  for (auto& t : calls) t.join();
  // The play thread counts its start once it runs.
  ASSERT_TRUE(kal::test::wait_until([&] { return starts_.load() >= 3; }));
  // Two starts from the first part and one more for the ten calls. The wait above accepts more
  // than three so that an extra start shows up here.
  EXPECT_EQ(starts_.load(), 3);
  EXPECT_FALSE(player_->paused());
  EXPECT_TRUE(player_->playing());
}

// The page names a file whose folder and name are not UTF-8 by the text it
// was sent (U+FFFD in place of those bytes): that file plays.
TEST_F(PlayerCommandTest, AFileNamedInLatin1PlaysFromTheTextThePageWasSent) {
  const fs::path made = sine(440, 30, "latin");
  // The byte E9 followed by a space is not valid UTF-8. A hex escape takes in every hex digit
  // after it, so the space here and the dot in the file name below also serve to end it.
  const fs::path folder = made.parent_path() / "Caf\xe9 Latin";
  fs::create_directories(folder);
  const fs::path file = folder / "01 caf\xe9.flac";
  fs::rename(made, file);
  // No file has the name sent here. The command has to find the one whose bytes turn into this
  // text.
  play(kal::platform::text::to_utf8_lossy(file.string()));
  // The session must hold the real bytes of the path, not the text that was sent.
  EXPECT_TRUE(wait_playing(file.string()));
}

TEST_F(PlayerCommandTest, AStartWithoutAnOutputIsReported) {
  const auto path = sine(440, 5, "no_output").string();
  kal::test::NullPortSettings settings;
  // The output refuses to open, so the failure arises on the play thread, after play_file has been
  // accepted.
  settings.no_device = true;
  auto services = std::make_shared<kal::core::audio_player::PlaybackServices>();
  services->outputs = std::make_shared<kal::test::NullOutputPort>(settings);
  pb::install_play_thread(kal::core::audio_player::make_play_thread(services));
  play(path);
  // The error comes from another thread, so it is awaited and not read at once.
  ASSERT_TRUE(events_.wait_for("playback-error"));
  const auto events = events_.list();
  // Guards the size minus 2 below, which would wrap around on a shorter list.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], (Event{"playback-preparing", "false"}));
  EXPECT_EQ(events.back().name, "playback-error");
  EXPECT_NE(events.back().payload.find("Pas de périphérique audio"), std::string::npos)
      << events.back().payload;
  EXPECT_FALSE(player_->playing());
}

// Follows the older entry point through pause, resume and a live stream. While a track is loaded,
// play() acts as a pause button.
TEST_F(PlayerCommandTest, PlayKeepsItsToggleForItsOtherCallers) {
  const auto a = sine(440, 30, "toggle_a").string(), b = sine(440, 30, "toggle_b").string();
  const kal::helper::event::Emitter emit = [this](std::string_view n, std::string p) { events_.add(n, p); };
  pb::play(emit, a);
  ASSERT_TRUE(wait_playing(a));
  // Track a stays the current session throughout, and the start count stays at 1.
  pb::play(emit, b);  // pauses, the path ignored
  EXPECT_TRUE(player_->paused());
  EXPECT_EQ(player_->current_session()->path(), a);
  pb::play(emit, b);  // resumes
  EXPECT_FALSE(player_->paused());
  EXPECT_EQ(starts_.load(), 1);
  // A live stream's time-shift clock follows pause_play only.
  auto& slot = kal::core::live::active::ACTIVE();
  // A bare object put into the slot is enough: what is checked is its clock and its stopped flag.
  auto live = std::make_shared<kal::core::live::Live>();
  {
    std::lock_guard lock(slot.mutex);
    slot.stream = live;
  }
  ok("pause_play", "{}");
  ASSERT_TRUE(live->paused_since().has_value());
  // Kept so that the later checks can show that the moment of the pause has not moved.
  const auto at = *live->paused_since();
  pb::play(emit, b);  // resumes without touching the clock; another path ends the live stream
  EXPECT_EQ(live->paused_since(), at);
  EXPECT_TRUE(live->is_stopped());
  EXPECT_EQ(kal::core::live::active::current(), nullptr);
  {
    std::lock_guard lock(slot.mutex);
    slot.stream = live;
  }
  // The player was running again after the play() above, so this pauses it. The stream still holds
  // its first pause moment, and a second pause must not replace it.
  ok("pause_play", "{}");  // pauses again: the moment stays
  EXPECT_EQ(live->paused_since(), at);
  ok("pause_play", "{}");
  // Resuming through pause_play closes the pause: the moment is cleared and the time spent is
  // added to the total.
  EXPECT_FALSE(live->paused_since().has_value());
  EXPECT_GE(live->paused_total().count(), 0);
  {
    std::lock_guard lock(slot.mutex);
    slot.stream.reset();
  }
  pb::stop_local();
  EXPECT_FALSE(player_->playing());
}

TEST_F(PlayerCommandTest, TransportCommandsReachTheEngine) {
  // With nothing loaded the answer is still a pair, position then duration, both zero.
  EXPECT_EQ(ok("get_progress", "{}"), Json::parse("[0.0,0.0]"));
  const auto a = sine(440, 30, "transport").string();
  // Stopping when nothing plays is accepted.
  EXPECT_EQ(ok("stop_play", "{}"), nullptr);
  play(a);
  ASSERT_TRUE(wait_playing(a));
  EXPECT_EQ(ok("pause_play", "{}"), nullptr);
  EXPECT_TRUE(player_->paused());
  EXPECT_EQ(ok("pause_play", "{}"), nullptr);
  EXPECT_FALSE(player_->paused());
  EXPECT_EQ(ok("seek_to", R"({"position":20})"), nullptr);
  const auto until = std::chrono::steady_clock::now() + kal::test::event_deadline;
  // A seek takes effect on the play thread, so the position is polled up to the deadline. The
  // margin allows a landing slightly before 20 seconds.
  while (ok("get_progress", "{}")[0].get<double>() < 19.5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto progress = ok("get_progress", "{}");
  EXPECT_GE(progress[0].get<double>(), 19.5);
  EXPECT_NEAR(progress[1].get<double>(), 30.0, 0.1);
  EXPECT_NE(error("seek_to", R"({"position":"x"})"), "answered null");
  EXPECT_EQ(ok("stop_play", "{}"), nullptr);
  EXPECT_FALSE(player_->playing());
  // After a stop the position is back to zero.
  EXPECT_EQ(ok("get_progress", "{}")[0], 0.0);
  // A short file ends with its path.
  const auto s = sine(440, 0.5, "short").string();
  // Half a second of sound played in real time, so its end is reached soon and by itself.
  play(s);
  ASSERT_TRUE(events_.wait_for("playback-ended"));
  for (const auto& e : events_.list()) {
    if (e.name == "playback-ended") {
      // The payload is the path as a JSON text, which tells the page which track has ended.
      EXPECT_EQ(e.payload, Json(s).dump());
    }
  }
}

// Shows where each kind of path gets its description: a remote one from its cache row, an episode
// from the podcast tables and, if present, its file, anything else from the file.
TEST_F(PlayerCommandTest, OpenFileDescribesRemoteRowsEpisodesAndFiles) {
  const fs::path covers = dir_.path() / "covers" / "full";
  fs::create_directories(covers);
  const auto picture = kal::test::make_picture(40, 40, "jpg");
  fs::copy_file(picture, covers / "c.jpg");
  // The values sit at the edges. Track numbers 70000 and -1 both come out as null, and the 61.9
  // seconds become 61 in the tags. The second row is mostly NULL and zero, with a cover path that
  // leads nowhere.
  sql("INSERT INTO library_cache (path, title, artist, track_number, disc_number, duration, bitrate, sample_rate, "
      "channels, file_size, thumbnail_path) VALUES "
      "('remote://1/x', 'T', 'A', 70000, 2, 61.9, 320, 44100, 2, 1000, " + q((covers / "c.jpg").string()) + "),"
      "('remote://1/y', 'U', NULL, -1, NULL, NULL, 0, 0, 0, 0, '/none/2x/gone.jpg');");
  auto x = ok("open_file", R"({"path":"remote://1/x"})");
  EXPECT_EQ(x["path"], "remote://1/x");
  EXPECT_EQ(x["audio_format"], "Unknown");
  EXPECT_EQ(x["file_size"], 1000);
  EXPECT_EQ(x["sample_rate"], 44100);
  EXPECT_EQ(x["tags"]["title"], "T");
  EXPECT_EQ(x["tags"]["track_number"], nullptr);
  EXPECT_EQ(x["tags"]["disc_number"], 2);
  EXPECT_EQ(x["tags"]["duration"], 61);
  ASSERT_EQ(x["tags"]["attached_images"].size(), 1u);
  // The picture is put into the answer itself as a data address, so the page needs no access to
  // the covers folder.
  EXPECT_TRUE(x["tags"]["attached_images"][0]["image_src"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  auto y = ok("open_file", R"({"path":"remote://1/y"})");
  EXPECT_EQ(y["tags"]["track_number"], nullptr);
  EXPECT_EQ(y["tags"]["artist"], nullptr);
  EXPECT_EQ(y["duration"], 0.0);
  // A cover file that cannot be read gives no image, not an error.
  EXPECT_TRUE(y["tags"]["attached_images"].empty());
  // Upper-case prefix and an unreadable file: analysed, so the empty record.
  for (const std::string& path : {std::string("REMOTE://1/x"), (dir_.path() / "covers").string()}) {
    auto empty = ok("open_file", Json{{"path", path}}.dump());
    // An empty path marks the record of a file that could not be analysed. The prefix is matched
    // by case, so the upper-case one is taken for a file name.
    EXPECT_EQ(empty["path"], "") << path;
    EXPECT_EQ(empty["audio_format"], "Unknown");
    EXPECT_EQ(empty["tags"]["title"], nullptr);
  }
  // An episode: the podcast's tags over the file's own; then its file deleted.
  fs::create_directories(episodes());
  const std::string ep = (episodes() / "ep.flac").string();
  fs::copy_file(sine(440, 1, "tagged"), ep);
  // The author is NULL here, so the artist has to fall back to the podcast's title, "Show".
  episode(ep, "NULL", "NULL");
  auto e = ok("open_file", Json{{"path", ep}}.dump());
  EXPECT_EQ(e["audio_format"], "FLAC");
  EXPECT_EQ(e["tags"]["title"], "Episode");
  EXPECT_EQ(e["tags"]["artist"], "Show");
  EXPECT_EQ(e["tags"]["album"], "Show");
  EXPECT_EQ(e["tags"]["genre"], "Podcast");
  EXPECT_EQ(e["tags"]["media_type"], "podcast");
  // The length comes from the file, about 1 second, although the row says 1234.
  EXPECT_NEAR(e["duration"].get<double>(), 1.0, 0.05);
  const std::string gone = (episodes() / "gone.mp3").string();
  episode(gone, "NULL");
  auto g = ok("open_file", Json{{"path", gone}}.dump());
  EXPECT_EQ(g["path"], gone);
  // Without a file the format is taken from the extension and the duration from the episode's row.
  EXPECT_EQ(g["audio_format"], "MP3");
  EXPECT_EQ(g["duration"], 1234.0);
  EXPECT_EQ(g["tags"]["artist"], "Author");
}

TEST_F(PlayerCommandTest, OpenFilesSortsByFolderDiscAndTrack) {
  const fs::path root = dir_.path() / "tree";
  struct F {
    std::string rel, track, disc;
  } files[] = {{"b/x.flac", "1", ""}, {"a/t2.flac", "2", "1"}, {"a/none.flac", "", ""},
               {"a/t1.flac", "1", "1"}, {"a/d2.flac", "1", "2"}, {"a/nodisc.flac", "3", ""}};
  for (const auto& f : files) {
    AudioFixture fx;
    fx.sox = false;
    fx.seconds = 0.2;
    fx.name = fs::path(f.rel).filename().string();
    if (!f.track.empty()) fx.metadata.push_back({"track", f.track});
    if (!f.disc.empty()) fx.metadata.push_back({"disc", f.disc});
    fx.metadata.push_back({"title", f.rel});
    const auto made = kal::test::make_audio_fixture(fx);
    ASSERT_FALSE(made.empty());
    fs::create_directories((root / f.rel).parent_path());
    fs::copy_file(made, root / f.rel);
  }
  // Has an audio name but no audio in it, so it must be absent from the list.
  std::ofstream(root / "a" / "broken.flac") << "not audio";
  auto list = ok("open_files", Json{{"directory", root.string()}}.dump());
  std::vector<std::string> order;
  for (const auto& r : list) order.push_back(fs::path(r["path"].get<std::string>()).lexically_relative(root).string());
  EXPECT_EQ(order, (std::vector<std::string>{"a/t1.flac", "a/t2.flac", "a/nodisc.flac", "a/none.flac", "a/d2.flac", "b/x.flac"}))
      << list.dump();
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_EQ(ok("open_files", Json{{"directory", (root / "missing").string()}}.dump()), Json::array());
}

// /proc leads into the whole tree through its links; the answer comes at once.
TEST_F(PlayerCommandTest, OpenFilesOnProcAnswers) {
  // Shared with the callback, so an answer that arrives after the test has given up still finds
  // its promise alive.
  auto answer = std::make_shared<std::promise<kal::Result<std::string>>>();
  auto future = answer->get_future();
  namespace handler = kal::commands::handler;
  const handler::CommandContext context{&state_, &app_, nullptr};
  // Calls the dispatcher directly with a callback, which lets the test limit the wait.
  handler::handle(handler::program_table(), context,
                  {"open_files", Json{{"directory", "/proc"}}.dump(),
                   [answer](kal::Result<std::string> r) { answer->set_value(std::move(r)); }});
  // Fatal, because get() on a future that is not ready would block.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no answer within 10 s";
  EXPECT_EQ(future.get(), kal::Result<std::string>("[]"));
}

// Set in the child of the test below: the folder it opens.
constexpr const char* child_root_env = "KAL_OPEN_FILES_ROOT";

// 50,000 entries, mostly empty files of other kinds, around a few albums,
// with a loop of folder links, a symbolic link loop, a link to the parent
// folder, a folder only its owner may read and an empty file with an audio
// name. open_files runs in a child without root's rights (this test again,
// under setpriv), so that the permissions hold.
TEST(OpenFilesTree, EachAudioFileOnceInAlbumOrder) {
  // In the child this branch is the whole test: it lists the folder and returns before any tree is
  // built.
  if (const char* root = std::getenv(child_root_env)) {
    // The R at the start of each line sets the paths apart from the test framework's own output.
    for (const auto& record : pb::open_files(root)) std::printf("R %s\n", record.path.c_str());
    std::fflush(stdout);
    return;
  }
  kal::test::TempDir dir;
  const fs::path root = dir.path() / "tree";
  // Names and tags disagree on purpose: disc1.flac has track 5 and disc2.flac track 1, while
  // 01.flac is track 2 and 02.flac track 1. An order by name or by track alone would not match the
  // expected one.
  struct F {
    std::string rel, track, disc;
  } const albums[] = {{"Album B/disc2.flac", "1", "2"}, {"Album B/disc1.flac", "5", "1"},
                      {"Album A/01.flac", "2", ""},     {"Album A/02.flac", "1", ""},
                      {"single.flac", "", ""},          {"closed/hidden.flac", "1", ""}};
  std::vector<AudioFixture> fixtures;
  for (const auto& f : albums) {
    AudioFixture fx;
    fx.seconds = 0.2;
    fx.name = fs::path(f.rel).filename().string();
    fx.metadata = {{"title", f.rel}};
    if (!f.track.empty()) fx.metadata.push_back({"track", f.track});
    if (!f.disc.empty()) fx.metadata.push_back({"disc", f.disc});
    fixtures.push_back(fx);
  }
  // Makes all the files in one go and returns an error text, empty on success. The loop below then
  // asks for each by the same description.
  ASSERT_EQ(kal::test::make_audio_fixtures(fixtures), "");
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    fs::create_directories((root / albums[i].rel).parent_path());
    fs::copy_file(kal::test::make_audio_fixture(fixtures[i]), root / albums[i].rel);
    ::chmod((root / albums[i].rel).c_str(), 0644);
  }
  // Empty, so there is nothing to analyse in spite of its name.
  std::ofstream(root / "Album A" / "broken.mp3");
  // 50 folders of 1000 files make the 50,000 entries.
  for (int d = 0; d < 50; ++d) {
    const fs::path folder = root / "filler" / std::to_string(d);
    fs::create_directories(folder);
    for (int i = 0; i < 1000; ++i) {
      const int fd = ::open((folder / ("f" + std::to_string(i) + ".txt")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  // Link targets are relative to the link's own folder: filler/0/to1 leads to filler/1, whose to0
  // leads back to filler/0. A walk that follows links without remembering folders would not end.
  fs::create_directory_symlink("../1", root / "filler" / "0" / "to1");
  fs::create_directory_symlink("../0", root / "filler" / "1" / "to0");
  // These two point at each other and resolve to nothing, so looking up either one fails.
  fs::create_symlink("y", root / "filler" / "x");
  fs::create_symlink("x", root / "filler" / "y");
  // Leads from an album back to the root, through which every file could be reached a second time.
  fs::create_directory_symlink("..", root / "Album A" / "up");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((root / "closed").c_str(), 0);

  // The child is this same program, limited by the filter to this one test.
  std::vector<std::string> argv = kal::test::self_command();
  argv.emplace_back("--gtest_filter=OpenFilesTree.EachAudioFileOnceInAlbumOrder");
  // Permissions do not stop root, so under root the child is run as an unprivileged user.
  // Otherwise the closed folder would be read.
  if (::geteuid() == 0)
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  auto env = kal::test::isolated_env(dir.path());
  kal::test::set_env(env, child_root_env, root.string());
  // The folder's mode is set back directly after the run and before the assertions, so that an
  // early return does not leave a folder that cannot be emptied.
  const auto child = kal::test::run_process(argv, env);
  ::chmod((root / "closed").c_str(), 0755);
  ASSERT_FALSE(child.timed_out);
  ASSERT_EQ(child.status, 0) << child.out << child.err;

  std::vector<std::string> order;
  std::istringstream lines(child.out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("R ")) order.push_back(fs::path(line.substr(2)).lexically_relative(root).string());
  // Files in the root come first, then the albums, each by disc and then track. The files in the
  // closed folder and the empty one are missing, and the links add no second copy.
  EXPECT_EQ(order, (std::vector<std::string>{"single.flac", "Album A/02.flac", "Album A/01.flac", "Album B/disc1.flac",
                                             "Album B/disc2.flac"}))
      << child.out;
}

}  // namespace
