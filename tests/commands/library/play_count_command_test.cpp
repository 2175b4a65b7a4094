// mark_track_played and set_track_rating through the dispatcher, on SQL rows
// and on a FLAC file imported by add_directory; the media-server feedback is
// caught by a recording sender installed in place of the inert one.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "commands/library/event_command_fixture.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "repository/library/track_seed.hpp"
#include "service/library/import/import_support.hpp"
#include "support/log_lines.hpp"

namespace {

using kal::entity::server::Feedback;
using kal::platform::json::Json;

// One call of the feedback sender, without the pool, which is checked on arrival.
struct Sent {
  std::string path;
  Feedback feedback;
};

class PlayCountCommandTest : public kal::test::EventCommandTest {
 protected:
  void SetUp() override {
    EventCommandTest::SetUp();
    // The former sender is kept so that TearDown can put it back. The lambda captures this, so it
    // must not stay installed after the fixture is destroyed.
    previous_ = kal::commands::playback::set_feedback_sender(
        [this](std::shared_ptr<kal::platform::db::Pool> pool, std::string path, Feedback feedback) {
          EXPECT_EQ(pool, state_.pool);
          // Commands may run on several threads, as in the concurrency test, so sent_ is touched
          // only under the lock.
          std::lock_guard lock(sent_mutex_);
          sent_.push_back({std::move(path), feedback});
        });
    // Built here and not in the constructor because the seeder needs the pool that the base SetUp
    // provides.
    seed_.emplace(*state_.pool);
  }
  void TearDown() override {
    // Restored before the base is torn down, so no late feedback reaches a half dismantled
    // fixture.
    kal::commands::playback::set_feedback_sender(std::move(previous_));
    EventCommandTest::TearDown();
  }
  // Empties the record as it reads it: each call returns what arrived since the previous one, so a
  // test that looks twice must keep the result.
  std::vector<Sent> sent() {
    std::lock_guard lock(sent_mutex_);
    return std::exchange(sent_, {});
  }
  // The rating is pasted in raw, which lets a case send a number, null or a quoted string;
  // rate("x", "3") sends {"trackId":"x","rating":3}. An empty rating leaves the key out. Failures
  // get an "error: " prefix, so they cannot pass for an answer.
  std::string rate(const std::string& id, const std::string& rating) {
    auto r = call("set_track_rating", R"({"trackId":")" + id + R"(")" + (rating.empty() ? "" : ",\"rating\":" + rating) +
                                          "}");
    return r ? *r : "error: " + r.error();
  }
  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::optional<kal::test::TrackSeeder> seed_;

 private:
  kal::commands::playback::FeedbackSender previous_;
  std::mutex sent_mutex_;
  std::vector<Sent> sent_;
};

TEST_F(PlayCountCommandTest, RatingsAreStoredInHalfStarsAndSentInWholeStars) {
  const auto lib = seed_->library("Miroir");
  const std::string remote = seed_->track(lib, {.path = "remote://7/abc", .cache = false}).id;
  // Ratings round to the nearest half, then to whole stars for the server. 2.3 doubles to 4.6,
  // rounds to 5 and is stored as 2.5, sent as 3. 5.2 gives 10.4, then 10, so 5.0; 5.3 gives 10.6,
  // then 11, which is past the top and clears the rating. 0.2 gives 0.4, then 0, and clears it
  // too.
  const struct {
    const char* rating;  // "" sends no rating key
    const char* stored;
    int stars;
  } cases[] = {
      {"3", "3.0", 3},       {"2.3", "2.5", 3},    {"0.25", "0.5", 1}, {"0.2", "NULL", 0}, {"0", "NULL", 0},
      {"5.2", "5.0", 5},     {"5.3", "NULL", 0},   {"1e308", "NULL", 0}, {"-1e308", "NULL", 0},
      {"4.75", "5.0", 5},    {"0.74", "0.5", 1},   {"null", "NULL", 0},  {"", "NULL", 0},
  };
  for (const auto& c : cases) {
    // Starts each case from a value that no case expects, so a NULL or a number found afterwards
    // was written by this call.
    sql("UPDATE library_tracks SET rating = 1.5 WHERE id = " + q(remote));
    EXPECT_EQ(rate(remote, c.rating), "null") << c.rating;
    EXPECT_EQ(value("SELECT rating FROM library_tracks WHERE id = " + q(remote)), c.stored) << c.rating;
    const auto s = sent();
    // Clearing a rating is sent as well, as zero stars, so every case yields exactly one feedback.
    ASSERT_EQ(s.size(), 1u) << c.rating;
    EXPECT_EQ(s[0].path, "remote://7/abc");
    EXPECT_EQ(s[0].feedback, Feedback::rating(static_cast<std::uint8_t>(c.stars))) << c.rating;
  }
  EXPECT_NE(value("SELECT updated_at FROM library_tracks WHERE id = " + q(remote)), "NULL");

  // A local file is rated but nothing goes to a media server.
  const std::string local = seed_->track(lib, {}).id;
  EXPECT_EQ(rate(local, "4"), "null");
  EXPECT_EQ(value("SELECT rating FROM library_tracks WHERE id = " + q(local)), "4.0");
  // An unknown id changes nothing and sends nothing.
  EXPECT_EQ(rate("nope", "4"), "null");
  // A track whose file row is gone is rated, without feedback.
  const auto orphan = seed_->track(lib, {.path = "remote://7/gone", .cache = false});
  // Foreign keys are off so that the track row outlives its file row. The path goes with the file
  // row, which leaves nothing to address a server with.
  sql("PRAGMA foreign_keys = OFF; DELETE FROM library_files WHERE id = " + q(orphan.file_id) +
      "; PRAGMA foreign_keys = ON");
  EXPECT_EQ(rate(orphan.id, "2"), "null");
  EXPECT_EQ(value("SELECT rating FROM library_tracks WHERE id = " + q(orphan.id)), "2.0");
  // The record was last emptied in the loop, so this covers the local, the unknown and the orphan
  // track together.
  EXPECT_TRUE(sent().empty());

  // A quoted number is refused while the arguments are read. Finding the text at 0 means the
  // message begins with it; the rest is left open.
  EXPECT_EQ(rate(remote, R"("3")").find("error: invalid args `rating`"), 0u);
  // Closed last, because no query works after this.
  state_.pool->close();
  EXPECT_EQ(rate(remote, "3"), std::string("error: Failed to update rating: ") + closed);
}

TEST_F(PlayCountCommandTest, APlayCountsInEveryLibraryHoldingThePath) {
  kal::test::LogLines log;
  const auto a = seed_->library("A");
  const auto b = seed_->library("B");
  // The same path in two libraries gives two track rows, and a play has to reach both.
  const auto in_a = seed_->track(a, {.path = "/m/shared.flac"});
  const auto in_b = seed_->track(b, {.path = "/m/shared.flac", .cache = false});
  const auto other = seed_->track(a, {.path = "/m/other.flac"});

  const Json first = ok("mark_track_played", R"({"path":"/m/shared.flac"})");
  EXPECT_EQ(keys(first), (std::vector<std::string>{"play_count", "last_played_at"}));
  EXPECT_EQ(first["play_count"], 1);
  // The time in the answer is the stored one, not a second reading of the clock.
  EXPECT_EQ(first["last_played_at"], value("SELECT last_played_at FROM library_tracks WHERE id = " + q(in_a.id)));
  // Both values are equal, so the order in which group_concat joins them does not matter.
  EXPECT_EQ(value("SELECT group_concat(play_count) FROM library_tracks WHERE id IN (" + q(in_a.id) + "," +
                  q(in_b.id) + ")"),
            "1,1");
  EXPECT_EQ(value("SELECT play_count FROM library_tracks WHERE id = " + q(other.id)), "0");
  EXPECT_EQ(ok("mark_track_played", R"({"path":"/m/shared.flac"})")["play_count"], 2);
  EXPECT_TRUE(log.contains("♪ Écoute comptée : /m/shared.flac"));
  EXPECT_TRUE(sent().empty()) << "a local file has no media server";

  // A media-server track has no row: the play only goes to its server.
  const auto before = now_ms();
  // A path without a row is a success with a null answer, not an error.
  EXPECT_EQ(ok("mark_track_played", R"({"path":"remote://7/abc"})").dump(), "null");
  const auto after = now_ms();
  EXPECT_TRUE(log.contains("♪ Écoute non comptée, chemin absent de la bibliothèque : remote://7/abc"));
  const auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].path, "remote://7/abc");
  EXPECT_EQ(s[0].feedback.kind, Feedback::Kind::scrobble);
  EXPECT_GE(s[0].feedback.played_ms, before);
  EXPECT_LE(s[0].feedback.played_ms, after);

  EXPECT_EQ(error("mark_track_played", R"({"path":3})").find("invalid args `path`"), 0u);
  state_.pool->close();
  EXPECT_EQ(error("mark_track_played", R"({"path":"/m/shared.flac"})"), std::string("Compteur d'écoutes : ") + closed);
}

TEST_F(PlayCountCommandTest, ConcurrentPlaysAreAllCounted) {
  const auto lib = seed_->library("A");
  const auto t = seed_->track(lib, {.path = "/m/busy.flac"});
  // 8 threads times 50 calls make the 400 expected below; an increment lost between two threads
  // would leave the total short.
  constexpr int threads = 8, calls = 50;
  std::vector<std::thread> workers;
  // Workers only count their failures, and the check waits until they are joined.
  std::atomic<int> failures{0};
  for (int w = 0; w < threads; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < calls; ++i)
        if (!call("mark_track_played", R"({"path":"/m/busy.flac"})")) ++failures;
    });
  for (auto& w : workers) w.join();
  // Tells a refused call apart from a lost increment, which would both lower the total.
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(value("SELECT play_count FROM library_tracks WHERE id = " + q(t.id)), "400");
}

TEST_F(PlayCountCommandTest, APlayOfAnImportedFlacFileIsCounted) {
  kal::test::LogLines log;
  sql("INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
  const auto root = dir_.path() / "music";
  const auto file = kal::test::make_track(root / "lune.flac", "Lune", 0);
  ASSERT_TRUE(call("add_directory", Json({{"libraryId", 1}, {"directory", root.native()}}).dump()));
  // Exactly one row, so the title query below needs no condition.
  ASSERT_EQ(value("SELECT COUNT(*) FROM library_tracks"), "1");
  EXPECT_EQ(value("SELECT title FROM library_tracks"), "Lune") << "the tag mutagen wrote";
  // The play is found only if the import stored the path exactly as file.native() spells it.
  const Json answer = ok("mark_track_played", Json({{"path", file.native()}}).dump());
  EXPECT_EQ(answer["play_count"], 1);
  EXPECT_FALSE(answer["last_played_at"].is_null());
  EXPECT_TRUE(log.contains("♪ Écoute comptée : " + file.native()));
  EXPECT_TRUE(sent().empty());
}

}  // namespace
