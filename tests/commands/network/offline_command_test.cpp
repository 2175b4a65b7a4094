// The offline-track commands: rows added and removed, the copies on disk
// deleted only inside their account's offline folder, "offline-changed" and
// the starts of the download loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/network/server_command_fixture.hpp"
#include "support/log_lines.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

// Adds two accounts to the server fixture, with ids 1 and 2, because an offline track must refer
// to an existing account. Tests compare the table, the files on disk, the events sent and the
// kicks counted.
class OfflineCommandTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    sql("INSERT INTO media_servers (id, profil_id, name, url, username) VALUES"
        "  (1, 1, 'a', 'http://a', 'u'), (2, 1, 'b', 'http://b', 'u')");
  }
  // A file of a few bytes at `file`, its folders made.
  static fs::path make_file(const fs::path& file) {
    // An output stream creates the file but not its folders, so those come first.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "audio";
    return file;
  }
  // The whole table as one text in path order, "path:file" separated by spaces, with "-" for a
  // pending track whose file is NULL. The outer coalesce covers the empty table, where
  // group_concat gives NULL.
  std::string rows() {
    return value(
        "SELECT coalesce(group_concat(path || ':' || coalesce(file, '-'), ' '), '') FROM"
        " (SELECT path, file FROM offline_tracks ORDER BY path)");
  }
};

TEST_F(OfflineCommandTest, AddsTheRemotePathsOnce) {
  struct Case {
    const char* paths;
    const char* answer;
    const char* rows;  // afterwards
  };
  const Case cases[] = {
      {"[]", "0", ""},
      {R"(["remote://1/al/s1"])", "1", "remote://1/al/s1:-"},
      {R"(["remote://1/al/s1", "/music/a.flac", "remote://x/s", "remote://1/", "remote://2/_/s2", "remote://+2/s3"])",
       "2", "remote://+2/s3:- remote://1/al/s1:- remote://2/_/s2:-"},
  };
  int round = 0;
  for (const Case& c : cases) {
    ++round;
    EXPECT_EQ(answer("offline_add", std::string(R"({"paths":)") + c.paths + "}"), c.answer) << c.paths;
    EXPECT_EQ(rows(), c.rows) << c.paths;
    // One event and one kick for each successful call, even when the list is empty and nothing was
    // added.
    EXPECT_EQ(events_named("offline-changed"), round) << c.paths;
    EXPECT_EQ(kicks_.load(), round) << c.paths;
  }
  // The account is parsed as a number, so "+2" becomes 2, while the path itself is stored as
  // given.
  EXPECT_EQ(value("SELECT server_id FROM offline_tracks WHERE path = 'remote://+2/s3'"), "2");

  // A second add keeps a ready row as it is, its date too.
  sql("UPDATE offline_tracks SET file = '/f', size = 5, added_at = '2020-01-01 00:00:00' WHERE path = "
      "'remote://1/al/s1'");
  EXPECT_EQ(answer("offline_add", R"({"paths":["remote://1/al/s1"]})"), "0");
  // The three columns are joined without separators: "/f", then 5, then the date. A replaced row
  // would have lost all three.
  EXPECT_EQ(value("SELECT file || size || added_at FROM offline_tracks WHERE path = 'remote://1/al/s1'"),
            "/f52020-01-01 00:00:00");
}

TEST_F(OfflineCommandTest, ADatabaseErrorStopsTheAddWithoutEventOrKick) {
  // Account 9 has no row: its path breaks the foreign key.
  const std::string got =
      answer("offline_add", R"({"paths":["remote://1/a", "remote://9/b", "remote://2/c"]})");
  EXPECT_EQ(got, "error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
  // Paths are inserted one after the other without a common rollback: the first stays, the second
  // fails and the third is never tried.
  EXPECT_EQ(rows(), "remote://1/a:-");
  EXPECT_EQ(events_named("offline-changed"), 0u);
  // The event and the kick come after the last insert, so a failure on the way gives neither,
  // although one row was added.
  EXPECT_EQ(kicks_.load(), 0);
}

TEST_F(OfflineCommandTest, ListsOldestFirstAndKicksWhileATrackWaits) {
  EXPECT_EQ(answer("offline_list"), "[]");
  EXPECT_EQ(kicks_.load(), 0);
  // Inserted newest first, so that the expected order can only come from the dates.
  sql("INSERT INTO offline_tracks (path, server_id, file, size, added_at) VALUES"
      "  ('remote://1/a', 1, '/o/a', 10, '2026-01-02 00:00:00'),"
      "  ('remote://2/b', 2, '/o/b', 20, '2026-01-01 00:00:00')");
  EXPECT_EQ(answer("offline_list"), R"([{"path":"remote://2/b","server_id":2,"ready":true,"size":20},)"
                                    R"({"path":"remote://1/a","server_id":1,"ready":true,"size":10}])");
  EXPECT_EQ(kicks_.load(), 0);
  sql("INSERT INTO offline_tracks (path, server_id, added_at) VALUES"
      "  ('remote://1/c', 1, '2026-01-03 00:00:00'), ('remote://1/d', 1, '2026-01-04 00:00:00')");
  EXPECT_EQ(answer("offline_list"), R"([{"path":"remote://2/b","server_id":2,"ready":true,"size":20},)"
                                    R"({"path":"remote://1/a","server_id":1,"ready":true,"size":10},)"
                                    R"({"path":"remote://1/c","server_id":1,"ready":false,"size":null},)"
                                    R"({"path":"remote://1/d","server_id":1,"ready":false,"size":null}])");
  // Two tracks wait but the loop is kicked once: the kick depends on whether any track is pending,
  // not on how many.
  EXPECT_EQ(kicks_.load(), 1);
  EXPECT_EQ(events_named("offline-changed"), 0u);
}

TEST_F(OfflineCommandTest, RemovesRowsAndOnlyTheCopiesInsideTheirFolder) {
  const fs::path offline = data() / "servers-offline";
  const fs::path inside = make_file(offline / "1" / "a.flac");
  const fs::path deep = make_file(offline / "1" / "x" / "b.flac");
  const fs::path other_account = make_file(offline / "2" / "c.flac");
  const fs::path outside = make_file(dir_.path() / "music" / "d.flac");
  const fs::path link = offline / "1" / "e.flac";
  fs::create_symlink(outside, link);
  // As text this path starts with account 1's folder, but it leads into account 2's. Comparing
  // prefixes without resolving ".." would delete the other account's copy.
  const fs::path climbing = offline / "1" / ".." / "2" / "c.flac";
  struct Row {
    const char* path;
    std::string file;  // empty: pending
  };
  // Every row belongs to account 1, so only files really inside folder "1" may be deleted,
  // wherever the stored path points.
  const Row planted[] = {
      {"remote://1/a", inside.string()},
      {"remote://1/b", deep.string()},
      {"remote://1/c", other_account.string()},  // repointed at another account's copy
      {"remote://1/d", outside.string()},        // repointed outside the folders
      {"remote://1/e", link.string()},           // a link inside, to a file outside
      {"remote://1/f", climbing.string()},
      {"remote://1/g", (offline / "1" / "gone.flac").string()},  // deleted by hand
      {"remote://1/h", ""},
      {"remote://1/i", (offline / "1").string()},  // the folder itself
  };
  for (const Row& row : planted)
    sql(std::string("INSERT INTO offline_tracks (path, server_id, file, size) VALUES ('") + row.path +
        "', 1, " + (row.file.empty() ? "NULL, NULL" : "'" + row.file + "', 5") + ")");

  LogLines log;
  EXPECT_EQ(answer("offline_remove",
                   R"({"paths":["remote://1/a","remote://1/b","remote://1/c","remote://1/d",)"
                   R"("remote://1/e","remote://1/f","remote://1/g","remote://1/h","remote://1/i",)"
                   R"("remote://1/none","/music/d.flac"]})"),
            "null");
  // The rows go even where the copy is left on disk; only the file is protected, not the entry.
  // Unknown and local paths in the list are passed over without an error.
  EXPECT_EQ(rows(), "");
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_TRUE(fs::exists(other_account));
  EXPECT_TRUE(fs::exists(outside));
  // The link resolves to a file outside the folder, so neither the link nor its target is removed.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(offline / "1"));
  // One event for the whole call, not one per path.
  EXPECT_EQ(events_named("offline-changed"), 1u);
  EXPECT_EQ(kicks_.load(), 0);
  // The log gives the path as stored, not resolved: `climbing` appears with its "..", although it
  // names the same file as other_account.
  for (const fs::path& kept : {other_account, outside, link, climbing})
    EXPECT_TRUE(
        log.contains("Copie hors ligne laissée en place, hors du dossier du serveur 1 : " + kept.string()))
        << kept;
  // A copy already gone is not worth a message: there is nothing left in place.
  EXPECT_FALSE(log.contains("gone.flac"));
}

TEST_F(OfflineCommandTest, ADatabaseErrorStopsTheRemovalWithoutEvent) {
  const fs::path first = make_file(data() / "servers-offline" / "1" / "a.flac");
  const fs::path second = make_file(data() / "servers-offline" / "1" / "b.flac");
  // The trigger makes the delete of the second row fail while the first passes, which shows the
  // state between two tracks.
  sql("INSERT INTO offline_tracks (path, server_id, file, size) VALUES"
      "  ('remote://1/a', 1, '" +
      first.string() + "', 5), ('remote://1/b', 1, '" + second.string() +
      "', 5);"
      "CREATE TRIGGER keep_b BEFORE DELETE ON offline_tracks WHEN OLD.path = 'remote://1/b'"
      "  BEGIN SELECT RAISE(ABORT, 'gardé'); END");
  // 1811 is SQLite's extended code for a constraint raised by a trigger, and the text is the one
  // given to RAISE.
  EXPECT_EQ(answer("offline_remove", R"({"paths":["remote://1/a","remote://1/b"]})"),
            "error: error returned from database: (code: 1811) gardé");
  EXPECT_EQ(rows(), "remote://1/b:" + second.string());
  EXPECT_FALSE(fs::exists(first));
  // The file is still there because a copy is deleted only after its row: a failed delete never
  // leaves a row pointing at a removed file.
  EXPECT_TRUE(fs::exists(second));
  // The first track is really gone, yet no event is sent, as the event comes only at the end of a
  // complete removal.
  EXPECT_EQ(events_named("offline-changed"), 0u);
}

}  // namespace
}  // namespace kal::test
