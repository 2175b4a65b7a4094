// The podcast background task with 20 ms ticks and a clock the test moves,
// against feeds served on loopback and a real database file: the refresh
// period and the clean-up age as the settings choose them, the lines logged
// and the events sent.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/podcast/download.hpp"
#include "migrations/migrations_support.hpp"
#include "service/podcast/background.hpp"
#include "service/podcast/download_service.hpp"
#include "support/deadline.hpp"
#include "support/feed_server.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace podcast = service::podcast;
using namespace std::chrono_literals;

// Holds the events as (name, payload) pairs. The background thread appends while the test thread
// counts and clears, so each access to the vector takes the mutex.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  // Both name and payload must match exactly; each comparison adds 0 or 1 to the sum.
  std::size_t count(std::string_view name, std::string_view payload) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& [e, p] : events) n += e == name && p == payload;
    return n;
  }
};
Recorder& recorder() {
  // Allocated once and never deleted, so the callback given to set_app can still reach it while
  // the process shuts down.
  static Recorder* r = new Recorder();
  return *r;
}

class PodcastBackgroundTest : public ::testing::Test {
 protected:
  // The callback is installed once for the suite and captures nothing. It outlives each fixture
  // and reaches the events through recorder(); the constructor empties them for the next test.
  static void SetUpTestSuite() {
    podcast::set_app([](std::string_view name, std::string payload) {
      std::lock_guard lock(recorder().mutex);
      recorder().events.emplace_back(std::string(name), std::move(payload));
    });
  }
  // The order matters: the server must run before the INSERT, because the feed address contains
  // server_->base(). The feed has three items, hence the "3" the tests expect as payload.
  PodcastBackgroundTest() {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    fs::create_directories(www_);
    std::string xml = "<rss version=\"2.0\"><channel><title>Show</title>";
    for (int i = 1; i <= 3; ++i)
      xml += "<item><guid>g" + std::to_string(i) + "</guid><title>E" + std::to_string(i) +
             "</title><enclosure url=\"http://127.0.0.1:9/a.mp3\" type=\"audio/mpeg\"/></item>";
    std::ofstream(www_ / "feed.xml") << xml + "</channel></rss>";
    server_ = std::make_unique<FeedServer>(www_, dir_.path());
    pool_ = open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_, "INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user');"
                 "INSERT INTO podcasts (id, profil_id, feed_url, title) VALUES (10, 2, '" + server_->base() +
                     "/feed.xml', 'Show')");
    podcast::ENABLED = true;
    std::lock_guard lock(recorder().mutex);
    recorder().events.clear();
  }
  ~PodcastBackgroundTest() override {
    // The loop calls lambdas that use this fixture's members, so it must be joined before the pool
    // closes and before those members go. This also covers a test that left early through a failed
    // assertion.
    stop();
    pool_->close();
  }

  // With nullopt the row is only deleted, which lets a test see the behaviour for an absent
  // setting.
  void setting(const std::string& key, const std::optional<std::string>& value) {
    exec(*pool_, "DELETE FROM settings WHERE key = '" + key + "'");
    if (value) exec(*pool_, "INSERT INTO settings (key, value) VALUES ('" + key + "', '" + *value + "')");
  }
  void start() {
    podcast::BackgroundTimings t;
    t.tick = 20ms;
    // The clock stands still at one hour plus moved_ seconds, and advances only when a test stores
    // a new value. Real time spent in the ticks never counts toward a refresh period.
    t.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(moved_.load()) + 1h); };
    // Each sleep is counted before it begins, so a counted sleep means that the work ahead of it
    // is done. The lock is released before the notification and the real 20 ms wait, so ticks()
    // can go on meanwhile.
    t.sleep = [this](std::chrono::milliseconds d) {
      {
        std::lock_guard lock(mutex_);
        ++sleeps_;
      }
      changed_.notify_all();
      std::this_thread::sleep_for(d);
    };
    t.stop = stop_;
    // The thread has its own copies of the pool pointer and the timings, but the callbacks inside
    // still point to this fixture. start() does not reset the stop flag: after a stop() the caller
    // must set it to false first.
    loop_ = std::thread([pool = pool_, t] { podcast::start_background(pool, t); });
  }
  // Returns once `n` more ticks have done their work.
  void ticks(int n) {
    std::unique_lock lock(mutex_);
    // The extra one allows for a pass already under way when the test changed something. With
    // sleeps_ at 5, ticks(2) waits for 8: sleep 6 may close a pass begun earlier, while 7 and 8
    // close passes begun afterwards.
    const int target = sleeps_ + n + 1;
    // A failed ASSERT returns from this helper only; the calling test carries on and reaches its
    // own checks.
    ASSERT_TRUE(changed_.wait_for(lock, event_deadline, [&] { return sleeps_ >= target; }));
  }
  void stop() {
    // May be called again or before any start(): joinable() skips the join, but the flag is set
    // all the same.
    stop_->store(true);
    if (loop_.joinable()) loop_.join();
  }
  std::size_t feed_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_->log()) n += r["path"] == "/feed.xml";
    return n;
  }

  // Declared first because www_ is built from it, and so destroyed last, after the server and the
  // pool that use files in it.
  TempDir dir_;
  fs::path www_ = dir_.path() / "www";
  std::unique_ptr<FeedServer> server_;
  std::shared_ptr<platform::db::Pool> pool_;
  std::atomic<std::int64_t> moved_{0};
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_ and never reset between runs, which is why ticks() counts from the current
  // value.
  int sleeps_ = 0;
  std::thread loop_;
};

TEST_F(PodcastBackgroundTest, FeedsAreRefreshedOnTheChosenPeriod) {
  struct Row {
    std::optional<std::string> value;
    std::int64_t moved;  // seconds, after the first ticks
    std::size_t refreshes;
  };
  // Pairs one second apart fix the limits: no setting means six hours (21'600 s), and reaching the
  // limit exactly is enough. The "12h" row expects a second fetch after six hours as well, the
  // same as with no setting.
  const std::vector<Row> rows = {
      {std::nullopt, 21'599, 1}, {std::nullopt, 21'600, 2}, {"1h", 3'600, 2},  {"1h", 3'599, 1},
      {"never", 90'000, 0},      {"12h", 21'600, 2},        {"24h", 86'399, 1}, {"24h", 86'400, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("absent") + " moved " + std::to_string(row.moved));
    // Must come before the flag is cleared, since stop() sets it.
    stop();
    *stop_ = false;
    moved_ = 0;
    // Without episodes the same three items count as new again, and without the stored validators
    // the request cannot be answered as "not modified".
    exec(*pool_, "DELETE FROM podcast_episodes; UPDATE podcasts SET etag = NULL, last_modified = NULL");
    {
      std::lock_guard lock(recorder().mutex);
      recorder().events.clear();
    }
    setting("podcast_refresh", row.value);
    setting("podcast_cleanup", "never");
    // The server's log runs through all rows, so each row compares against its own starting count.
    const std::size_t before = feed_requests();
    LogLines log;
    start();
    // The first refresh happens at once, before the clock moves; the ticks after the move show
    // whether a second one is due.
    ticks(2);
    moved_ = row.moved;
    ticks(2);
    stop();
    EXPECT_EQ(feed_requests() - before, row.refreshes);
    const bool any = row.refreshes > 0;
    // One event even where two fetches are expected: the second fetch finds the same three
    // episodes and announces nothing.
    EXPECT_EQ(recorder().count("podcasts-updated", "3"), any ? 1u : 0u);
    EXPECT_EQ(log.contains("🎙️  3 nouvel(s) épisode(s)"), any);
  }
}

TEST_F(PodcastBackgroundTest, NothingHappensWhilePodcastsAreOff) {
  podcast::ENABLED = false;
  setting("podcast_cleanup", "now");
  start();
  ticks(2);
  // No request while the switch is off. The first refresh is not lost, only put off: one more tick
  // after switching on fetches the feed, with the clock unmoved.
  EXPECT_EQ(feed_requests(), 0u);
  podcast::ENABLED = true;
  ticks(1);
  stop();
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_EQ(recorder().count("podcasts-updated", "3"), 1u);
}

TEST_F(PodcastBackgroundTest, PlayedDownloadsGoAfterTheChosenAge) {
  struct Row {
    std::optional<std::string> value;
    int played_hours_ago;
    bool deleted;
  };
  // The SQL below adds a minute to each age, so 0 hours is already in the past for "now". The "2d"
  // rows place the limit between 23 and 25 hours, "7d" between 167 and 169.
  const std::vector<Row> rows = {
      {"now", 0, true},   {"never", 1'000, false}, {"2d", 25, true},    {"2d", 23, false},
      {"7d", 167, false}, {"7d", 169, true},       {std::nullopt, 25, true}, {"30d", 721, true},
  };
  setting("podcast_refresh", "never");
  const fs::path file = core::podcast::download::episodes_dir() / "show-10" / "e.mp3";
  int id = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("absent") + " " + std::to_string(row.played_hours_ago) + "h");
    stop();
    *stop_ = false;
    {
      std::lock_guard lock(recorder().mutex);
      recorder().events.clear();
    }
    setting("podcast_cleanup", row.value);
    fs::create_directories(file.parent_path());
    // 1'500 bytes round down to the "0 Mo" of the log line and the "0" of the event.
    std::ofstream(file) << std::string(1'500, 'a');
    // Rows of earlier turns stay in the table, so each turn needs a fresh id and guid.
    ++id;
    exec(*pool_, "INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, file_path, played, played_at) "
                 "VALUES (" + std::to_string(id) + ", 10, 'c" + std::to_string(id) + "', 'E', 'http://a', '" +
                     file.string() + "', 1, datetime('now', '-" + std::to_string(row.played_hours_ago) +
                     " hours', '-1 minute'))");
    LogLines log;
    start();
    ticks(2);
    stop();
    EXPECT_EQ(fs::exists(file), !row.deleted);
    EXPECT_EQ(log.contains("🎙️  Ménage des épisodes écoutés : 0 Mo libérés"), row.deleted);
    EXPECT_EQ(recorder().count("podcast-downloaded", "0"), row.deleted ? 1u : 0u);
    // All turns share one file. An episode kept by this turn would otherwise still point to it,
    // and could be old enough to have it deleted under a later setting.
    exec(*pool_, "UPDATE podcast_episodes SET file_path = NULL");
  }
}

TEST_F(PodcastBackgroundTest, MissingFilesAreForgottenSilently) {
  setting("podcast_refresh", "never");
  setting("podcast_cleanup", "now");
  // The path names a file that was never written. The clean-up must still clear the column, but
  // with nothing freed it neither logs nor sends an event.
  exec(*pool_, "INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, file_path, played, played_at) "
               "VALUES (1, 10, 'm', 'E', 'http://a', '" +
                   (core::podcast::download::episodes_dir() / "show-10" / "gone.mp3").string() +
                   "', 1, datetime('now', '-1 hours'))");
  LogLines log;
  start();
  ticks(2);
  stop();
  EXPECT_EQ(text_of(*pool_, "SELECT file_path FROM podcast_episodes WHERE id = 1"), "NULL");
  EXPECT_FALSE(log.contains("Ménage"));
  EXPECT_EQ(recorder().count("podcast-downloaded", "0"), 0u);
}

}  // namespace
}  // namespace kal::test
