// The offline-copy loop over a real database file and the Subsonic front on
// 127.0.0.1: its cases as a table, one loop for many kicks, and a loop killed
// at random points in a child process that a later run completes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "core/podcast/download/registry.hpp"
#include "core/subsonic/stream.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/pool.hpp"
#include "service/external_server/offline_copies.hpp"
#include "service/external_server/offline_service.hpp"
#include "service/external_server/remote_fixture.hpp"
#include "service/external_server/track_service.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/random_bytes.hpp"
#include "support/service.hpp"
#include "support/subsonic_peer.hpp"

namespace kal::service::external_server {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dl = core::podcast::download;
namespace stream = core::subsonic::stream;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Tests insert pending rows into offline_tracks, run the loop directly or through kick(), then
// compare what it leaves behind: the row's file and size, the bytes at the copy path, the events,
// the log and the front's count of stream requests. The fixture gives each test its own data
// folder, database and scripted front. A gate file holds back streams that must stall until a
// test, or TearDown, creates it. The download registry, the copy limit and the kick slot are
// shared by the whole process, so whatever a test changes there has to be reset.
constexpr const char* api_key = "0123456789abcdef0123456789abcdef";

using kal::test::random_bytes;

using test::sql_text;

// The events the loop sends.
struct Events {
  // Guards `sent`, because a loop started by kick() sends from another thread while a test calls
  // count().
  std::mutex mutex;
  std::vector<std::string> sent;
  // The lambda keeps a bare `this`, so the Events object must outlive every loop that was given
  // its emitter. An event is stored as name, space, payload, for example "offline-changed null".
  helper::event::Emitter emitter() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex);
      sent.push_back(std::string(name) + " " + payload);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
};

class OfflineLoop : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the loop runs, so that offline_root() and cache_root() fall inside this test's
    // folder.
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    dl::durations() = {};
    // An hour is far beyond any test here, so only a test that lowers the limit can hit it.
    // Setting it again for each test undoes that change.
    offline_service::copy_limit() = std::chrono::seconds(3600);
    source_ = dir_.path() / "song.flac";
    // 400,000 bytes, well past the 100,000 at which some tests stall, so a stalled stream is
    // certain to be incomplete.
    std::ofstream(source_, std::ios::binary) << random_bytes(400'000, 3);
    serve({});
    pool_ = test::open_program_database(dir_.path() / "kalvestra.db");
    // Account 4 works, account 5 is switched off by the UPDATE, and account 6 points at a port
    // where no server is expected. The URLs come from front_.base(), so the front must already be
    // up.
    test::exec(*pool_,
               "INSERT INTO media_servers (id, profil_id, name, kind, url, username, api_key) VALUES "
               "(4, 1, 'S', 'subsonic', '" +
                   front_.base() + "', 'me', '" + api_key +
                   "'),"
                   "(5, 1, 'Off', 'subsonic', '" +
                   front_.base() + "', 'off', '" + api_key +
                   "'),"
                   "(6, 1, 'Gone', 'subsonic', 'http://127.0.0.1:9', 'me', '" +
                   api_key +
                   "');"
                   "UPDATE media_servers SET enabled = 0 WHERE id = 5;"
                   "INSERT INTO library (id, profil_id, name, server_id) VALUES (3, 1, 'R', 4)");
  }
  // The gate opens first: a stream still stalled would keep its download active and the wait below
  // could not succeed. The pool closes only after that wait.
  void TearDown() override {
    std::ofstream(gate()) << "";
    test::wait_until([] {
      std::lock_guard lock(dl::ACTIVE().mutex);
      return dl::ACTIVE().downloads.empty();
    });
    pool_->close();
  }

  // Every stream answers the song, stalled at the gate after `stall_after` bytes.
  void serve(std::optional<std::uint64_t> stall_after, std::optional<std::uint64_t> rate = std::nullopt) {
    Json script{{"file", source_.string()}, {"headers", {{"Content-Type", "audio/flac"}}}};
    // Presence is tested, not the value: a stall after 0 bytes is a real stall, while nullopt
    // sends the song whole.
    if (stall_after) {
      script["stall_after"] = *stall_after;
      script["gate"] = gate().string();
    }
    if (rate) script["rate"] = *rate;
    front_.script(Json{{"stream", script}}.dump());
  }
  std::size_t stream_requests() const {
    std::size_t n = 0;
    // Adds 1 for each log line whose method is "stream", so other calls to the front do not count.
    for (const auto& line : front_.log_lines()) n += Json::parse(line)["method"] == "stream";
    return n;
  }

  // A pending row for song `song` of account `server`, added `seconds` after a fixed time.
  std::string pending(std::int64_t server, const std::string& song, int seconds) {
    const std::string path = "remote://" + std::to_string(server) + "/_/" + song;
    // Distinct offsets from one fixed date give the rows a definite order, which matters when the
    // fate of the first row decides that of the next.
    test::exec(*pool_, "INSERT INTO offline_tracks (path, server_id, added_at) VALUES (" + sql_text(path) +
                           ", " + std::to_string(server) + ", datetime('2026-01-01', '+" +
                           std::to_string(seconds) + " seconds'))");
    return path;
  }
  // NULL becomes an empty text, so a pending row reads "|" and a completed one reads "<copy
  // path>|400000".
  std::string file_of(const std::string& path) {
    return test::text_of(*pool_,
                         "SELECT coalesce(file, '') || '|' || coalesce(size, '') FROM offline_tracks WHERE "
                         "path = " +
                             sql_text(path));
  }
  // Both helpers name files of account 4 only. The expected names end in .mp3 although the front
  // announces audio/flac.
  static fs::path copy_path(const std::string& name) { return stream::offline_root() / "4" / name; }
  static fs::path cache_path(const std::string& name) { return stream::cache_root() / "4" / name; }
  fs::path gate() const { return dir_.path() / "gate"; }
  std::string song() const { return test::read_file(source_); }
  std::string ready(const std::string& name) const {
    return copy_path(name).string() + "|" + std::to_string(fs::file_size(source_));
  }

  // Declared first because source_ and front_ live under it; members are destroyed in reverse
  // order, so the folder outlasts the front.
  test::TempDir dir_;
  fs::path source_;
  test::SubsonicFront front_{dir_.path() / "front", "http://127.0.0.1:9", "me", "pw", api_key};
  std::shared_ptr<platform::db::Pool> pool_;
  Events events_;
};

TEST_F(OfflineLoop, NoPendingRow) {
  test::LogLines log;
  // Raised by hand because run() is called directly; the check below shows that run() lowers it
  // even with nothing to copy.
  offline_service::RUNNING() = true;
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 0u);
  EXPECT_FALSE(offline_service::RUNNING());
  EXPECT_EQ(events_.count(), 0u);
  EXPECT_FALSE(log.contains("hors ligne"));
}

TEST_F(OfflineLoop, AnOrdinaryFailureThenACopy) {
  test::LogLines log;
  // The failing row is the older one, so the copy of the second proves that the loop carries on
  // after a disabled account.
  const std::string off = pending(5, "x1", 0);
  const std::string kept = pending(4, "s1", 1);
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 1u);
  EXPECT_TRUE(log.contains("☁️  Hors-ligne impossible pour " + off + " : serveur désactivé"));
  EXPECT_EQ(file_of(off), "|");
  EXPECT_EQ(file_of(kept), ready("s1.mp3"));
  EXPECT_EQ(test::read_file(copy_path("s1.mp3")), song());
  // One event per row tried, the failed one included.
  EXPECT_EQ(events_.sent, (std::vector<std::string>{"offline-changed null", "offline-changed null"}));
  std::size_t counts = 0;
  for (const auto& line : log.lines())
    counts += line.find("☁️  1 morceau(x) gardé(s) hors ligne") != std::string::npos;
  // Counted rather than searched for, so a summary written twice would fail the test.
  EXPECT_EQ(counts, 1u);
  // The failed row is offered again by the next run.
  log.clear();
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 0u);
  EXPECT_TRUE(log.contains("Hors-ligne impossible pour " + off));
}

TEST_F(OfflineLoop, AnEmptyAnswerLeavesItsRowPending) {
  test::LogLines log;
  const fs::path nothing = dir_.path() / "empty.flac";
  std::ofstream(nothing, std::ios::binary) << "";
  // The answer is valid but has no body. The loop must treat it as a failure: no file at the copy
  // path and a row that stays pending until a later run gets real bytes.
  front_.script(Json{{"stream", {{"file", nothing.string()}, {"headers", {{"Content-Type", "audio/flac"}}}}}}.dump());
  const std::string path = pending(4, "s1", 0);
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 0u);
  EXPECT_TRUE(log.contains("Hors-ligne impossible pour " + path + " : fichier vide reçu du serveur"));
  EXPECT_EQ(file_of(path), "|");
  EXPECT_FALSE(fs::exists(copy_path("s1.mp3")));
  serve(std::nullopt);
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 1u);
  EXPECT_EQ(file_of(path), ready("s1.mp3"));
}

// A server that cannot be reached ends the whole run instead of failing one row: no event, no
// failure line, and the later row stays pending although its own server works.
TEST_F(OfflineLoop, AnUnreachableServerPausesTheLoop) {
  test::LogLines log;
  const std::string gone = pending(6, "g1", 0);
  const std::string later = pending(4, "s1", 1);
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 0u);
  EXPECT_EQ(events_.count(), 0u);
  const long pause = log.find("☁️  Hors-ligne en pause : fichier injoignable");
  EXPECT_GE(pause, 0);
  EXPECT_FALSE(log.contains("Hors-ligne impossible"));
  EXPECT_FALSE(log.contains("gardé(s) hors ligne"));
  EXPECT_EQ(file_of(gone), "|");
  EXPECT_EQ(file_of(later), "|");
  // The front would have logged a request for the second row, so zero shows that the loop stopped
  // at the first.
  EXPECT_EQ(stream_requests(), 0u);
}

TEST_F(OfflineLoop, ACachedStreamIsMovedAndAFileAtTheCopyPathCompletesItsRow) {
  const std::string cached = pending(4, "s1", 0);
  const std::string copied = pending(4, "s2", 1);
  const std::string empty = pending(4, "s3", 2);
  // cache_path("") ends in a slash, so its parent_path() is the account's folder itself.
  fs::create_directories(cache_path("").parent_path());
  std::ofstream(cache_path("s1.mp3"), std::ios::binary) << song();
  fs::create_directories(copy_path("").parent_path());
  std::ofstream(copy_path("s2.mp3"), std::ios::binary) << song();
  // Empty files are an empty answer's leftovers: fetched again.
  std::ofstream(cache_path("s3.mp3")).flush();
  std::ofstream(copy_path("s3.mp3")).flush();
  // All three rows count as kept, though only s3 needs the network: s1 is moved from the cache and
  // s2 is already in place.
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 3u);
  EXPECT_FALSE(fs::exists(cache_path("s1.mp3")));
  EXPECT_FALSE(fs::exists(cache_path("s3.mp3")));
  for (const auto& [path, name] : {std::pair{cached, "s1.mp3"}, {copied, "s2.mp3"}, {empty, "s3.mp3"}}) {
    EXPECT_EQ(file_of(path), ready(name)) << name;
    EXPECT_EQ(test::read_file(copy_path(name)), song()) << name;
  }
  EXPECT_EQ(stream_requests(), 1u);
}

TEST_F(OfflineLoop, ACopyPastItsLimitFailsThenTheNextRunCompletesIt) {
  test::LogLines log;
  offline_service::copy_limit() = 1s;
  // The stream stops at 100,000 of 400,000 bytes, so the copy cannot finish within the one-second
  // limit.
  serve(100'000);
  const std::string slow = pending(4, "s1", 0);
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 0u);
  EXPECT_TRUE(log.contains("☁️  Hors-ligne impossible pour " + slow + " : téléchargement trop lent"));
  EXPECT_EQ(events_.count(), 1u);
  // The download went on; once it is complete the next run takes its file.
  auto running = dl::get(copy_path("s1.mp3"));
  // The registry is keyed by the destination file, and the download is still there after the run
  // gave up on it.
  ASSERT_TRUE(running);
  std::ofstream(gate()) << "";
  // No file reaches UINT64_MAX bytes, so this waits for the end of the download and not for a byte
  // count.
  ASSERT_TRUE(running->wait_for(UINT64_MAX, 60s));
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 1u);
  EXPECT_EQ(file_of(slow), ready("s1.mp3"));
  // Still one request over two runs: the second used the finished file.
  EXPECT_EQ(stream_requests(), 1u);
}

// A row the database refuses to update is not offered again in the same run.
TEST_F(OfflineLoop, ARowWhoseUpdateFailsIsNotTakenAgain) {
  const std::string path = pending(4, "s1", 0);
  test::exec(*pool_,
             "CREATE TRIGGER refuse BEFORE UPDATE ON offline_tracks BEGIN SELECT RAISE(ABORT, 'non'); END");
  // The result is 1 because the file was copied, even though the row still reads as pending. A
  // loop that simply took the next pending row would pick this one for ever.
  EXPECT_EQ(offline_service::run(events_.emitter(), *pool_), 1u);
  EXPECT_EQ(events_.count(), 1u);
  EXPECT_EQ(file_of(path), "|");
  EXPECT_EQ(test::read_file(copy_path("s1.mp3")), song());
  EXPECT_EQ(stream_requests(), 1u);
}

TEST_F(OfflineLoop, ManyKicksStartOneLoop) {
  test::LogLines log;
  // The stall keeps the first loop busy for as long as the threads kick.
  serve(100'000);
  const std::string path = pending(4, "s1", 0);
  // Through the slot the commands and the sync call, as installed at start.
  offline_service::install_kick(offline_service::start_loop);
  offline_service::kick(events_.emitter(), pool_);
  // Waits until the loop is in the middle of its copy, so that the kicks below really meet a
  // running loop.
  ASSERT_TRUE(test::wait_until([&] { return dl::get(copy_path("s1.mp3")) != nullptr; }));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes t, t+8, t+16 and so on below 50: threads 0 and 1 kick 7 times, the six
      // others 6 times, 50 in all.
      for (int i = t; i < 50; i += 8) offline_service::kick(events_.emitter(), pool_);
    });
  for (auto& thread : threads) thread.join();
  // The gate is still closed, so the loop cannot have ended yet.
  EXPECT_TRUE(offline_service::RUNNING());
  std::ofstream(gate()) << "";
  ASSERT_TRUE(test::wait_until([] { return !offline_service::RUNNING(); }));
  EXPECT_EQ(file_of(path), ready("s1.mp3"));
  EXPECT_EQ(events_.count(), 1u);
  std::size_t counts = 0;
  for (const auto& line : log.lines()) counts += line.find("gardé(s) hors ligne") != std::string::npos;
  EXPECT_EQ(counts, 1u);
  // The slot outlives the test; emptying it keeps later tests from starting a loop through it.
  offline_service::install_kick({});
}

// A child that runs the loop once over the test's database and data folder.
pid_t run_child(const fs::path& database, const fs::path& home) {
  std::vector<std::string> env = test::isolated_env(home);
  // The same data folder as the fixture's, so the child writes to the paths that copy_path() gives
  // here. The caller must reap the returned process.
  test::set_env(env, "XDG_DATA_HOME", (home / "data").string());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const pid_t pid = test::spawn_in_own_group({KAL_LOOP_CHILD, database.string()}, env, actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST_F(OfflineLoop, AKilledLoopLeavesNothingTakenForACopy) {
  // A limited rate stretches the downloads, so that kills can land in the middle of one.
  serve(std::nullopt, 1'000'000);
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(pending(4, "k" + std::to_string(i), i));
  // One stream waits in the cache: a kill may land in its move.
  fs::create_directories(cache_path("").parent_path());
  std::ofstream(cache_path("k1.mp3"), std::ios::binary) << song();
  // The test lets go of the database while the children use it; it is opened again after the last
  // round.
  pool_->close();
  // The fixed seed repeats the same pauses on each run, though where a kill lands still depends on
  // timing.
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> pause_ms(0, 300);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = run_child(dir_.path() / "kalvestra.db", dir_.path());
    // Must be checked before kill(): a pid of 0 or -1 would signal a whole set of processes, this
    // one included.
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(gen)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Once reaped, the child can no longer write, so the files checked below are stable and the
    // next round starts alone. Its status is not examined, as it may have finished before the
    // signal.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Whatever is at a copy path is the whole song.
    for (int i = 0; i < 6; ++i) {
      const fs::path copy = copy_path("k" + std::to_string(i) + ".mp3");
      // An empty file is tolerated here because the loop fetches such leftovers again; a partial
      // one is not.
      if (fs::exists(copy) && fs::file_size(copy) > 0) {
        EXPECT_EQ(test::read_file(copy), song()) << round;
      }
    }
  }
  pool_ = test::open_program_database(dir_.path() / "kalvestra.db");
  // The count is not checked: it depends on how many rows the killed runs had already completed.
  offline_service::run(events_.emitter(), *pool_);
  for (int i = 0; i < 6; ++i) {
    const std::string name = "k" + std::to_string(i) + ".mp3";
    EXPECT_EQ(file_of(paths[i]), ready(name)) << name;
    EXPECT_EQ(test::read_file(copy_path(name)), song()) << name;
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::service::external_server
