// The podcast store on a migrated database file: the records' JSON, the
// episode upsert, the readable paths, the continue-listening list, the
// downloads list, the lookups and their indexes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/db/transaction.hpp"
#include "platform/paths/paths.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

using repository::podcast::PodcastRepository;
using Json = platform::json::Json;
using core::podcast::FeedEpisode;

// Shows 1 to 3 belong to profile 2. Show 4 belongs to profile 3 but has the address and title of
// show 1, so a read that forgets the profile, or a path that ignores other profiles, shows up in
// the tests.
class PodcastRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    pool_ = open_program_database(dir_.path() / "kalvestra.db");
    sql("INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user'), (3, 'P3', 'user');"
        "INSERT INTO podcasts (id, profil_id, feed_url, title, created_at) VALUES"
        " (1, 2, 'http://a/feed', 'Alpha', '2026-01-01 00:00:00'),"
        " (2, 2, 'http://b/feed', 'beta', '2026-01-01 00:00:00'),"
        " (3, 2, 'http://c/feed', 'Gamma', '2026-01-01 00:00:00'),"
        " (4, 3, 'http://a/feed', 'Alpha', '2026-01-01 00:00:00');");
  }
  void TearDown() override { pool_->close(); }

  void sql(std::string_view script) { exec(*pool_, script); }
  std::string value(std::string_view query) { return text_of(*pool_, query); }
  // The upsert takes a transaction, so the helper opens one for each call. ASSERT_TRUE needs a
  // void function and leaves just this helper on failure, not the calling test.
  void upsert(std::int64_t podcast, const FeedEpisode& item, bool is_new) {
    auto r = platform::db::with_write_transaction(*pool_, [&](platform::db::Transaction& tx) {
      return PodcastRepository::upsert_episode(tx, podcast, item, is_new);
    });
    ASSERT_TRUE(r) << r.error().text();
  }
  // Asked for at each call, after SetUp has pointed XDG_DATA_HOME at the temporary directory; the
  // expected paths are built from it.
  std::string episodes_dir() const { return (platform::paths::app_data_dir() / "podcasts").string(); }

  TempDir dir_;
  std::shared_ptr<platform::db::Pool> pool_;
};

// The address is built from e.guid because the parameter has been moved from by then. Date,
// duration and chapters stay unset, which the upsert test relies on.
FeedEpisode item(std::string guid, std::string title = "T") {
  FeedEpisode e;
  e.guid = std::move(guid);
  e.title = std::move(title);
  e.audio_url = "http://a/" + e.guid + ".mp3";
  return e;
}

TEST_F(PodcastRepositoryTest, RecordsAsThePageReadsThem) {
  sql("INSERT INTO podcast_episodes (id, podcast_id, guid, title, description, audio_url, published_at, position,"
      " is_new) VALUES (7, 1, 'g', 'E', '<p>x</p>', 'http://a/e.mp3', '2026-02-01 10:00:00', 12.5, 1);");
  auto shows = PodcastRepository::find_by_profile(*pool_, 2);
  ASSERT_TRUE(shows) << shows.error().text();
  // Alpha has a dated episode; beta and Gamma none, by title regardless of case.
  ASSERT_EQ(shows->size(), 3u);
  // The dump is compared as text, so the order of the keys counts as well as their values. The one
  // episode is new and unplayed, hence 1 in all three counts.
  EXPECT_EQ(Json(shows->at(0)).dump(),
            R"({"id":1,"feed_url":"http://a/feed","title":"Alpha","author":null,"description":null,)"
            R"("image_url":null,"cover_path":null,"link":null,"checked_at":null,"auto_download":false,)"
            R"("pinned":false,"episode_count":1,"unplayed_count":1,"new_count":1,)"
            R"("latest_at":"2026-02-01 10:00:00","created_at":"2026-01-01 00:00:00"})");
  EXPECT_EQ(shows->at(1).title, "beta");
  // Gamma has no episodes: the counts must be 0, not null, while latest_at is null.
  EXPECT_NE(Json(shows->at(2)).dump().find(R"("episode_count":0,"unplayed_count":0,"new_count":0,"latest_at":null)"),
            std::string::npos);

  // %s stands without quotes, so the caller passes a whole JSON value: null, or a string with its
  // own quotes.
  const std::string episode_keys =
      R"({"id":7,"podcast_id":1,"title":"E","summary":null,"description":%s,)"
      R"("published_at":"2026-02-01 10:00:00","duration":null,"audio_url":"http://a/e.mp3","audio_type":null,)"
      R"("audio_size":null,"image_url":null,"season":null,"episode":null,"file_path":null,"position":12.5,)"
      R"("played":false,"is_new":true,"path":""})";
  auto with = [&](const char* description) {
    std::string s = episode_keys;
    s.replace(s.find("%s"), 2, description);
    return s;
  };
  auto list = PodcastRepository::episodes(*pool_, 1);
  ASSERT_TRUE(list && list->size() == 1);
  // The list gives a null description although the row holds one; the single read below returns
  // the text.
  EXPECT_EQ(Json(list->front()).dump(), with("null"));
  auto one = PodcastRepository::episode(*pool_, 7);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(Json(**one).dump(), with(R"("<p>x</p>")"));

  auto latest = PodcastRepository::latest(*pool_, 2, 20);
  ASSERT_TRUE(latest && latest->size() == 1);
  const Json row = latest->front();
  // The 18 keys of an episode plus podcast_title, cover_path and new_count. Walking back from the
  // end checks that these three come last, in that order.
  ASSERT_EQ(row.size(), 21u);
  auto it = row.end();
  EXPECT_EQ((--it).key(), "new_count");
  EXPECT_EQ((--it).key(), "cover_path");
  EXPECT_EQ((--it).key(), "podcast_title");
  EXPECT_EQ(row["description"], nullptr);

  // A whole number must still be written as a real, 0.0 and not 0.
  sql("UPDATE podcast_episodes SET position = 0");
  EXPECT_EQ(Json(PodcastRepository::episodes(*pool_, 1)->front())["position"].dump(), "0.0");
}

TEST_F(PodcastRepositoryTest, UpsertKeepsTheListeningStateAndTheChapterRules) {
  FeedEpisode first = item("g");
  first.published_at = core::podcast::FeedTime(std::chrono::seconds(1'767'268'800));  // 2026-01-01 12:00:00
  first.duration = 300;
  first.chapters_url = "http://a/ch.json";
  upsert(1, first, true);
  EXPECT_EQ(value("SELECT published_at || '|' || duration || '|' || is_new FROM podcast_episodes"),
            "2026-01-01 12:00:00|300|1");
  // State that a later feed read must leave alone: played, position, both paths and the chapters.
  sql("UPDATE podcast_episodes SET played = 1, position = 40, file_path = '/f', local_path = '/l',"
      " chapters = '[{\"start\":0}]'");
  // This item has no date and no duration and arrives with is_new false. The stored date, the 300
  // seconds and the new flag must all survive; the title is the one value that changes.
  FeedEpisode again = item("g", "New title");
  again.chapters_url = first.chapters_url;
  upsert(1, again, false);
  // The middle part 1140.0 is is_new 1, played 1 and position 40.0 written together, and /f/l is
  // file_path followed by local_path.
  EXPECT_EQ(value("SELECT title || '|' || published_at || '|' || duration || '|' || is_new || played || position"
                  " || '|' || file_path || local_path || '|' || chapters FROM podcast_episodes"),
            "New title|2026-01-01 12:00:00|300|1140.0|/f/l|[{\"start\":0}]");

  core::podcast::Chapter a{0, "A", {}};
  core::podcast::Chapter b{60, "B", {}};
  // The cases run in order on one row, and each starts from the address the one before it stored.
  // The second has no list of its own and must find the first one's chapters still there.
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::vector<core::podcast::Chapter> list;
    std::string expected;
  } cases[] = {
      {"feed list replaces", "http://a/ch.json", {a, b}, R"([{"start":0.0,"title":"A"},{"start":60.0,"title":"B"}])"},
      {"same address keeps", "http://a/ch.json", {}, R"([{"start":0.0,"title":"A"},{"start":60.0,"title":"B"}])"},
      {"changed address clears", "http://a/other.json", {}, "NULL"},
      {"removed address clears", std::nullopt, {}, "NULL"},
  };
  for (const Case& c : cases) {
    // Gives the row chapters to lose. Without this the last case would pass on the NULL left by
    // the case before it.
    if (c.expected == "NULL") sql("UPDATE podcast_episodes SET chapters = '[1]'");
    FeedEpisode e = item("g");
    e.chapters_url = c.url;
    e.chapters = c.list;
    upsert(1, e, false);
    EXPECT_EQ(value("SELECT chapters FROM podcast_episodes"), c.expected) << c.name;
  }
  // NULL and NULL count as unchanged.
  sql("UPDATE podcast_episodes SET chapters = '[2]'");
  // The last case stored no address and this item brings none, so the chapters must stay.
  upsert(1, item("g"), false);
  EXPECT_EQ(value("SELECT chapters FROM podcast_episodes"), "[2]");
}

TEST_F(PodcastRepositoryTest, ReadablePathsAreGivenOnceAndNeverShared) {
  // Episodes 10 and 11 share show, date, title and extension, so their plain names collide.
  // Episode 12 has no date and gets none in its name, and its .ogg comes from the audio address.
  sql("INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, published_at) VALUES"
      " (10, 1, 'a', 'Same', 'http://a/x.mp3', '2026-03-01 08:00:00'),"
      " (11, 1, 'b', 'Same', 'http://a/y.mp3', '2026-03-01 08:00:00'),"
      " (12, 1, 'c', 'Undated', 'http://a/z.ogg', NULL),"
      " (13, 4, 'a', 'Taken', 'http://a/t.mp3', NULL);");
  // Another profile's show holds the plain name of episode 13, in other letters.
  sql("UPDATE podcast_episodes SET local_path = '" + episodes_dir() + "/alpha/taken.MP3' WHERE id = 13;"
      "INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url) VALUES"
      " (14, 1, 'd', 'Taken', 'http://a/t.mp3');");
  ASSERT_TRUE(PodcastRepository::assign_paths(*pool_, 1));
  const std::string show = episodes_dir() + "/Alpha/";
  // The ordered subquery feeds the rows to group_concat by id, so that the joined text can be
  // compared.
  EXPECT_EQ(value("SELECT group_concat(id || '=' || local_path, ';') FROM (SELECT * FROM podcast_episodes"
                  " WHERE podcast_id = 1 ORDER BY id)"),
            "10=" + show + "2026-03-01 Same.mp3;11=" + show + "2026-03-01 Same (11).mp3;12=" + show +
                "Undated.ogg;14=" + show + "Taken (14).mp3");
  // Fixed once: a new title changes nothing.
  sql("UPDATE podcast_episodes SET title = 'Other' WHERE id = 10");
  ASSERT_TRUE(PodcastRepository::assign_paths(*pool_, 1));
  EXPECT_EQ(value("SELECT local_path FROM podcast_episodes WHERE id = 10"), show + "2026-03-01 Same.mp3");

  // Nothing to do: success even for a missing show; pending rows of a missing show: an error, nothing stored.
  EXPECT_TRUE(PodcastRepository::assign_paths(*pool_, 99));
  sql("PRAGMA foreign_keys = OFF; INSERT INTO podcast_episodes (podcast_id, guid, title, audio_url)"
      " VALUES (98, 'x', 'X', 'http://x'); PRAGMA foreign_keys = ON;");
  auto missing = PodcastRepository::assign_paths(*pool_, 98);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_row_not_found());
  EXPECT_EQ(value("SELECT COUNT(*) FROM podcast_episodes WHERE podcast_id = 98 AND local_path IS NOT NULL"), "0");
}

TEST_F(PodcastRepositoryTest, ConcurrentPathRunsNeverTakeOnePath) {
  // Two shows of one title (two profiles): their episodes' plain names collide.
  std::string rows;
  // Each round adds one episode to show 1 and one with the same title to show 4, 400 in all. Both
  // shows are called Alpha and the episodes have no date, so each pair wants the same file.
  for (int i = 0; i < 200; ++i) {
    rows += (rows.empty() ? "" : ",") + ("(1, 'a" + std::to_string(i) + "', 'Ep " + std::to_string(i) +
                                         "', 'http://a/e.mp3')");
    rows += ",(4, 'a" + std::to_string(i) + "', 'Ep " + std::to_string(i) + "', 'http://a/e.mp3')";
  }
  sql("INSERT INTO podcast_episodes (podcast_id, guid, title, audio_url) VALUES " + rows);
  std::thread other([&] { EXPECT_TRUE(PodcastRepository::assign_paths(*pool_, 4)); });
  EXPECT_TRUE(PodcastRepository::assign_paths(*pool_, 1));
  // Both runs must have ended before the paths are counted.
  other.join();
  // COUNT(DISTINCT) skips NULL, so 400 proves two things: every episode got a path, and no two
  // paths are equal after kal_lower.
  EXPECT_EQ(value("SELECT COUNT(DISTINCT kal_lower(local_path)) FROM podcast_episodes"), "400");
}

TEST_F(PodcastRepositoryTest, ContinueListeningList) {
  // Show 1 offers episode 1, under way, before the newer 2, with both counted as new. In show 3,
  // hidden on January 10, episode 4 is too early and 6 has no date, which leaves 5.
  sql("INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, published_at, position, played, is_new)"
      " VALUES"
      " (1, 1, 'a', 'old under way', 'u', '2026-01-01 00:00:00', 30, 0, 1),"
      " (2, 1, 'b', 'newer', 'u', '2026-02-01 00:00:00', 0, 0, 1),"
      " (3, 2, 'a', 'played', 'u', '2026-03-01 00:00:00', 0, 1, 0),"
      " (4, 3, 'a', 'before hiding', 'u', '2026-01-05 00:00:00', 0, 0, 0),"
      " (5, 3, 'b', 'after hiding', 'u', '2026-01-20 00:00:00', 0, 0, 1),"
      " (6, 3, 'c', 'undated', 'u', NULL, 0, 0, 0);"
      "UPDATE podcasts SET listen_hidden_at = '2026-01-10 00:00:00' WHERE id = 3;");
  auto ids = [&](std::int64_t limit) {
    std::string out;
    // Kept in a named variable so that the result outlives the loop over value().
    const auto rows = PodcastRepository::latest(*pool_, 2, limit);
    for (const auto& row : rows.value()) out += std::to_string(row.episode.id) + ":" + std::to_string(row.new_count) + " ";
    return out;
  };
  // Under way first; the played-only show absent; the hidden show with its later episode only.
  EXPECT_EQ(ids(20), "1:2 5:1 ");
  EXPECT_EQ(ids(1), "1:2 ");
  EXPECT_EQ(ids(0), "");
  EXPECT_EQ(ids(-1), "1:2 5:1 ");
  // A negative position is stored as 0.0, and saving a position also clears listen_hidden_at of
  // the episode's show.
  ASSERT_TRUE(PodcastRepository::set_position(*pool_, 4, -3.5));
  EXPECT_EQ(value("SELECT e.position || '|' || (listen_hidden_at IS NULL) FROM podcast_episodes e"
                  " JOIN podcasts p ON p.id = e.podcast_id WHERE e.id = 4"),
            "0.0|1");
}

TEST_F(PodcastRepositoryTest, DownloadsLookupsAndTheirIndexes) {
  // Episode 4 has no file and 5 belongs to the show of profile 3, so neither may appear among the
  // downloads of profile 2.
  sql("INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, published_at, file_path) VALUES"
      " (1, 1, 'a', 'A', 'u', '2026-01-01 00:00:00', '/f/1'), (2, 2, 'a', 'B', 'u', '2026-02-01 00:00:00', '/f/2'),"
      " (3, 2, 'b', 'C', 'u', NULL, '/f/3'), (4, 2, 'c', 'D', 'u', NULL, NULL), (5, 4, 'a', 'E', 'u', NULL, '/f/5');");
  auto ids = [&](std::optional<std::int64_t> show) {
    std::string out;
    const auto rows = PodcastRepository::downloads(*pool_, 2, show);
    for (const auto& row : rows.value()) out += std::to_string(row.id) + " ";
    return out;
  };
  // Latest first, with the undated episode 3 at the end.
  EXPECT_EQ(ids(std::nullopt), "2 1 3 ");
  EXPECT_EQ(ids(2), "2 3 ");
  // size has no column in the inserted row. It is expected as 0 for /f/1, a path this test does
  // not create.
  EXPECT_EQ(Json(PodcastRepository::downloads(*pool_, 2, 1)->front()).dump(),
            R"({"id":1,"podcast_id":1,"podcast_title":"Alpha","cover_path":null,"title":"A",)"
            R"("published_at":"2026-01-01 00:00:00","duration":null,"file_path":"/f/1","position":0.0,)"
            R"("played":false,"size":0})");

  // One address followed by two profiles gives two shows, so the lookup needs both values.
  EXPECT_EQ(PodcastRepository::find_id_by_url(*pool_, 2, "http://a/feed").value(), 1);
  EXPECT_EQ(PodcastRepository::find_id_by_url(*pool_, 3, "http://a/feed").value(), 4);
  // The match is exact: a trailing slash or capital letters make another address. The call still
  // succeeds and holds no id.
  EXPECT_FALSE(PodcastRepository::find_id_by_url(*pool_, 2, "http://a/feed/").value());
  EXPECT_FALSE(PodcastRepository::find_id_by_url(*pool_, 2, "HTTP://a/feed").value());

  // An episode opened or saved by its path: both path indexes, no scan.
  std::string plan;
  // One bound value serves both uses of ?1. SQLite can answer an OR over two columns from indexes
  // if each side has its own, so losing either index would bring back the scan.
  auto r = platform::db::Query(
               "EXPLAIN QUERY PLAN SELECT e.id, p.playback_speed FROM podcast_episodes e LEFT JOIN podcasts p"
               " ON p.id = e.podcast_id WHERE e.local_path = ?1 OR e.file_path = ?1 LIMIT 1")
               .bind("/f/1")
               .for_each(*pool_, [&](const platform::db::Row& row) -> platform::db::DbResult<platform::db::Step> {
                 plan += row.get<std::string>("detail").value_or("") + "\n";
                 return platform::db::Step::Next;
               });
  // Must come before the checks on the plan: after a failed query the text could be empty, and the
  // check for no scan would then pass by itself.
  ASSERT_TRUE(r);
  EXPECT_NE(plan.find("idx_podcast_episodes_local_path"), std::string::npos) << plan;
  EXPECT_NE(plan.find("idx_podcast_episodes_file_path"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SCAN e"), std::string::npos) << plan;
}

}  // namespace
}  // namespace kal::test
