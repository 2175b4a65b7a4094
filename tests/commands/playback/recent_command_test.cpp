// The recently played files commands through the dispatcher on a real
// database file, and the podcast episodes they hand over.
#include "commands/playback/recent_command.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/library/catalogue_command_fixture.hpp"
#include "core/podcast/download.hpp"
#include "core/remote/remote.hpp"

namespace {

using kal::platform::json::Json;

// Sends the recent files commands through the dispatcher helpers of the base fixture, then checks
// both the JSON answers and the rows left in the database. SetUp adds a second profile and two
// media servers, 12 enabled and 5 disabled, which the tests of source filtering rely on. The last
// test uses paths under episodes_ to show that podcast episodes take another route: their position
// goes to podcast_episodes and recent_files stays empty.
class RecentCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    // Set before the episodes directory is asked for, so that episodes_ lies under the test's own
    // directory.
    setenv("XDG_DATA_HOME", (dir_.path() / "share").c_str(), 1);
    episodes_ = kal::core::podcast::download::episodes_dir().string();
    sql("INSERT INTO profil (id, name) VALUES (2, 'Two');"
        "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES "
        "(12, 1, 'On', 'http://a', 'u', 1), (5, 1, 'Off', 'http://b', 'u', 0);");
  }

  // The path is quoted by Json::dump, so quotes, backslashes or accents in it still give a valid
  // request.
  void insert(const std::string& path, int profil = 1) {
    ok("insert_recent_file", R"({"profilId":)" + std::to_string(profil) + R"(,"path":)" + Json(path).dump() + "}");
  }
  // `extra` is pasted in right after the profile number, so it must start with a comma, as in
  // `,"sourceId":9`. Left empty, it omits sourceId, which is a different request from sourceId 0.
  Json recent(const std::string& extra = "", int profil = 1) {
    return ok("get_recent_files", R"({"profilId":)" + std::to_string(profil) + extra + "}");
  }
  static std::vector<std::string> paths(const Json& list) {
    std::vector<std::string> out;
    for (const Json& r : list) out.push_back(r["path"].get<std::string>());
    return out;
  }

  std::string episodes_;
};

TEST_F(RecentCommandTest, SourcesOfPaths) {
  struct Case {
    const char* path;
    std::int64_t source;
  };
  const Case cases[] = {{"remote://12/abc", 12}, {"remote://x/abc", 0},   {"remote://-3/a", -3},
                        {"remote://7", 7},        {"remote:///a", 0},      {"/m/a.flac", 0},
                        {"remote://99999999999999999999/a", 0},         {"REMOTE://4/a", 0}};
  for (const Case& c : cases) EXPECT_EQ(kal::core::remote::source_of(c.path), c.source) << c.path;
}

TEST_F(RecentCommandTest, AStartIsCountedOnOneRowPerProfileAndPath) {
  // The like belongs to profile 1 only, so the same path must come back as not liked for profile
  // 2.
  sql("INSERT INTO library_cache (id, path, title, artist, year, duration) VALUES "
      "(3, '/m/a.flac', 'Song', 'Nina', '1999', 200.5);"
      "INSERT INTO track_liked (profil_id, path) VALUES (1, '/m/a.flac');");
  insert("/m/a.flac");
  // A position other than zero is stored first, so that its reset by the next start can be seen.
  ok("save_playback_position", R"({"profilId":1,"path":"/m/a.flac","position":42.5})");
  // Profile 1's row is the only one at this point, so no WHERE is needed. Source 9 and the old
  // date are markers: the next start must keep the first and replace the second.
  sql("UPDATE recent_files SET source_id = 9, last_played_at = '2020-01-01 10:00:00'");
  insert("/m/a.flac");
  insert("/m/a.flac", 2);
  insert("/m/b.flac");

  // Two starts of profile 1 give count 2, and the position went from 42.5 back to 0. Source 9
  // survives, so a repeated start does not work the source out from the path again. The 3 is the
  // id of the cache row with the same path.
  EXPECT_EQ(value("SELECT play_count || '|' || last_position || '|' || source_id || '|' || library_cache_id FROM "
                  "recent_files WHERE profil_id = 1 AND path = '/m/a.flac'"),
            "2|0.0|9|3");
  const Json two = recent("", 2);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0]["play_count"], 1);
  EXPECT_EQ(two[0]["liked"], false);

  // The filter looks at the stored source_id, not at the path: "/m/a.flac" is a local path, yet it
  // is found under 9.
  const Json one = recent(R"(,"sourceId":9)");
  ASSERT_EQ(one.size(), 1u);
  const Json& r = one[0];
  // The full member list is compared, so adding, dropping or renaming a member in the answer fails
  // here.
  EXPECT_EQ(keys(r), (std::vector<std::string>{
                         "id", "library_cache_id", "path", "last_played_at", "last_position", "play_count",
                         "cache_id", "cache_path", "title", "artist", "album", "album_artist", "year", "genre",
                         "track_number", "disc_number", "duration", "bitrate", "bits_per_sample", "sample_rate",
                         "channels", "audio_format", "mime_type", "file_size", "extra_tags", "thumbnail_path",
                         "last_scanned_at", "liked"}));
  EXPECT_EQ(r["title"], "Song");
  EXPECT_EQ(r["year"], "1999");
  EXPECT_EQ(r["cache_id"], 3);
  EXPECT_EQ(r["liked"], true);
  // The stored "date time" text is answered in the form with T and Z. The second check shows that
  // the start renewed the date set to 2020 above.
  EXPECT_TRUE(r["last_played_at"].get<std::string>().ends_with("Z")) << r["last_played_at"];
  EXPECT_NE(r["last_played_at"], "2020-01-01T10:00:00Z");

  // Source 0 stands for local files. a.flac is absent because its row was moved to source 9, and
  // b.flac has no cache row, so the joined members are null.
  const Json local = recent(R"(,"sourceId":0)");
  ASSERT_EQ(paths(local), std::vector<std::string>{"/m/b.flac"});
  EXPECT_EQ(local[0]["library_cache_id"], nullptr);
  EXPECT_EQ(local[0]["title"], nullptr);
}

TEST_F(RecentCommandTest, TheListHoldsTheFiftyNewestOfTheEnabledSources) {
  // Row i is dated i minutes after midnight. Without set times, inserts this close together could
  // share a timestamp and leave the order open.
  for (int i = 0; i < 60; ++i) {
    insert("/m/" + std::to_string(i) + ".flac");
    sql("UPDATE recent_files SET last_played_at = datetime('2024-01-01', '+" + std::to_string(i) +
        " minutes') WHERE path = '/m/" + std::to_string(i) + ".flac'");
  }
  const Json list = recent();
  // Sixty rows are cut to fifty, newest first: 59 down to 10, with 0 to 9 dropped.
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0]["path"], "/m/59.flac");
  EXPECT_EQ(list[49]["path"], "/m/10.flac");
  EXPECT_EQ(list[0]["last_played_at"], "2024-01-01T00:59:00Z");

  ok("clear_recent_files", R"({"profilId":1})");
  insert("/m/local.flac");
  insert("remote://12/on");
  insert("remote://5/off");
  // Files of a disabled server are recorded like the others; they are held back only when the list
  // is read.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(source_id) FROM (SELECT source_id FROM recent_files ORDER BY source_id)"),
            "0,5,12");
  // The three rows were inserted in quick succession, so their order is not relied on.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(paths(recent())), (std::vector<std::string>{"/m/local.flac", "remote://12/on"}));
  // The enabled flag is read at listing time: the row hidden before comes back without a new
  // start.
  sql("UPDATE media_servers SET enabled = 1 WHERE id = 5");
  EXPECT_EQ(recent().size(), 3u);
  sql("UPDATE media_servers SET enabled = 0 WHERE id = 5");
  // Naming a source lists its files even while the server is disabled.
  EXPECT_EQ(paths(recent(R"(,"sourceId":5)")), std::vector<std::string>{"remote://5/off"});

  // With a sourceId, clearing takes only that source's rows, so two of the three remain.
  ok("clear_recent_files", R"({"profilId":1,"sourceId":5})");
  EXPECT_EQ(value("SELECT COUNT(*) FROM recent_files"), "2");
  ok("remove_recent_file", R"({"profilId":1,"path":"remote://12/on"})");
  // Removing a path that has no row succeeds and changes nothing.
  ok("remove_recent_file", R"({"profilId":1,"path":"/never"})");
  EXPECT_EQ(value("SELECT path FROM recent_files"), "/m/local.flac");
  // A position is saved only on an existing row; for an unknown path the command succeeds without
  // creating one.
  ok("save_playback_position", R"({"profilId":1,"path":"/never","position":3})");
  EXPECT_EQ(value("SELECT COUNT(*) FROM recent_files"), "1");
}

TEST_F(RecentCommandTest, FailuresAnswerTheirText) {
  // One row with an unreadable date fails the whole listing. rfind with position 0 is a prefix
  // test, since only the start of the message is fixed here.
  sql("INSERT INTO recent_files (profil_id, path, last_played_at, play_count) VALUES (1, '/bad', 'not a date', 1)");
  EXPECT_EQ(error("get_recent_files", R"({"profilId":1})").rfind("Failed to get recent files : ", 0), 0u);
  // SQLite runs these triggers once per affected row, so the '/bad' row inserted above is needed
  // for them to fire. RAISE(ABORT) in a trigger gives the extended code 1811.
  sql("CREATE TRIGGER refuse BEFORE DELETE ON recent_files BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON recent_files BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_EQ(error("remove_recent_file", R"({"profilId":1,"path":"/bad"})"), "Failed to remove recent file : error returned from database: (code: 1811) refused");
  EXPECT_EQ(error("clear_recent_files", R"({"profilId":1})"), "Failed to clear recent files : error returned from database: (code: 1811) refused");
  EXPECT_EQ(error("save_playback_position", R"({"profilId":1,"path":"/bad","position":1})"),
            "Position d'écoute : error returned from database: (code: 1811) refused");
  // Only DELETE and UPDATE are blocked, so this failure shows that a start on a known path updates
  // its row.
  EXPECT_EQ(error("insert_recent_file", R"({"profilId":1,"path":"/bad"})"), "Failed to insert recent file : error returned from database: (code: 1811) refused");
}

TEST_F(RecentCommandTest, EpisodesKeepTheirPositionInThePodcastLibrary) {
  // The three lengths, 3600, 60 and none, drive the cases below. is_new and listen_hidden_at start
  // out set, so that their clearing can be seen.
  sql("INSERT INTO podcasts (id, profil_id, feed_url, title, listen_hidden_at) VALUES "
      "(1, 1, 'http://f', 'Show', '2024-01-01');"
      "INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, duration, local_path, is_new) VALUES "
      "(1, 1, 'g1', 'Long', 'http://a', 3600, " + q(episodes_ + "/long.mp3") + ", 1),"
      "(2, 1, 'g2', 'Short', 'http://b', 60, " + q(episodes_ + "/short.mp3") + ", 1),"
      "(3, 1, 'g3', 'No length', 'http://c', NULL, " + q(episodes_ + "/none.mp3") + ", 1);");
  // `duration` is raw JSON text: empty leaves the member out, "null" sends an explicit null, and
  // "120" sends a number.
  auto save = [&](const std::string& file, double position, const std::string& duration = "") {
    ok("save_playback_position", R"({"profilId":1,"path":)" + Json(episodes_ + "/" + file).dump() +
                                     R"(,"position":)" + Json(position).dump() +
                                     (duration.empty() ? "" : R"(,"duration":)" + duration) + "}");
  };
  auto episode = [&](int id) {
    return value("SELECT position || '|' || played || '|' || is_new FROM podcast_episodes WHERE id = " +
                 std::to_string(id));
  };
  // A start on an episode's path succeeds but leaves no row in recent_files.
  insert(episodes_ + "/long.mp3");
  EXPECT_EQ(value("SELECT COUNT(*) FROM recent_files"), "0");

  // 31 of 3600 seconds are left, so the position is kept and the episode is not marked as played.
  // The save also clears is_new and makes the hidden show visible again.
  save("long.mp3", 3569);
  EXPECT_EQ(episode(1), "3569.0|0|0");
  EXPECT_EQ(value("SELECT listen_hidden_at IS NULL FROM podcasts"), "1");
  // One second later 30 seconds are left: the episode is marked as played and its position returns
  // to 0.
  save("long.mp3", 3570);
  EXPECT_EQ(episode(1), "0.0|1|0");
  EXPECT_EQ(value("SELECT played_at IS NOT NULL FROM podcast_episodes WHERE id = 1"), "1");
  // Played already: the position is kept, the mark stays.
  save("long.mp3", 100);
  EXPECT_EQ(episode(1), "100.0|1|0");

  // Only one second of 60 is left, yet there is no mark, so being near the end is not enough for
  // an episode this short.
  save("short.mp3", 59);
  EXPECT_EQ(episode(2), "59.0|0|0");
  // An explicit null counts as no duration given and leads to the same result.
  save("short.mp3", 59, "null");
  EXPECT_EQ(episode(2), "59.0|0|0");
  // The duration given stands for the stored one; none and no stored one: no mark.
  save("none.mp3", -4);
  EXPECT_EQ(episode(3), "0.0|0|0");
  // 95 of the given 120 seconds leaves 25, so the mark is set although the stored length is NULL.
  // The negative position before it was stored as 0.
  save("none.mp3", 95, "120");
  EXPECT_EQ(episode(3), "0.0|1|0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM recent_files"), "0");
}

}  // namespace
