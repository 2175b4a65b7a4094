// Removing an account: every row kept of it in one transaction (a large
// one's files in batches before it), then its
// folders on disk, then the owning profile's default library; nothing of
// another account or of this computer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "commands/network/server_command_fixture.hpp"
#include "repository/server/server_repository.hpp"
#include "support/log_lines.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

// Every row the removal may touch, one table after the other, in a stable order.
constexpr const char* dump_sql =
    "SELECT group_concat(line, char(10)) FROM ("
    " SELECT 'media_servers ' || id || ' ' || name AS line FROM media_servers"
    " UNION ALL SELECT 'library ' || id || ' ' || name || ' ' || coalesce(server_id, '-') || ' ' || "
    "is_default"
    "   FROM library"
    " UNION ALL SELECT 'library_files ' || path FROM library_files"
    " UNION ALL SELECT 'library_tracks ' || title FROM library_tracks"
    " UNION ALL SELECT 'playlists ' || id || ' ' || name || ' ' || coalesce(library_id, '-') FROM playlists"
    " UNION ALL SELECT 'playlist_items ' || playlist_id || ' ' || library_track_id FROM playlist_items"
    " UNION ALL SELECT 'track_liked ' || path || ' ' || source_id FROM track_liked"
    " UNION ALL SELECT 'recent_files ' || path || ' ' || source_id FROM recent_files"
    " UNION ALL SELECT 'queue_tracks ' || path FROM queue_tracks"
    " UNION ALL SELECT 'offline_tracks ' || path FROM offline_tracks"
    " UNION ALL SELECT 'library_cache ' || path FROM library_cache"
    " ORDER BY line)";

class ServerRemoveTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    // The two local libraries share position 1, and their names sort against their ids: "local b"
    // is 30, "local a" is 31. Expecting "local b" as the next default shows that a tie is not
    // settled by name.
    sql("INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user');"
        "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES"
        "  (1, 2, 'one', 'http://1', 'u'), (12, 2, 'twelve', 'http://12', 'u');"
        // The account's library is the default one; a local library comes after it.
        "INSERT INTO library (id, profil_id, name, position, server_id, is_default) VALUES"
        "  (10, 2, 'one music', 0, 1, 1), (11, 2, 'one more', 3, 1, 0), (20, 2, 'twelve music', 4, 12, 0),"
        "  (30, 2, 'local b', 1, NULL, 0), (31, 2, 'local a', 1, NULL, 0);");
    plant_track(10, "remote://1/al/s1", "s1");
    plant_track(20, "remote://12/al/s1", "s12");
    plant_track(30, "/music/local.flac", "local");
    // Gives both accounts the same set of rows, so that whatever disappears for account 1 has a
    // twin that must stay. The "/other" cache path has no library file, so it cannot be found
    // through the account's libraries.
    for (const char* account : {"1", "12"}) {
      const std::string id = account;
      const std::string path = "'remote://" + id + "/al/s1'";
      sql("INSERT INTO track_liked (profil_id, path, source_id) VALUES (2, " + path + ", " + id +
          ");"
          "INSERT INTO recent_files (profil_id, path, last_played_at, source_id) VALUES (2, " +
          path + ", '2026-01-01', " + id +
          ");"
          "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES ('q" +
          id + "', 1, 0, " + path +
          ", 't');"
          "INSERT INTO offline_tracks (path, server_id) VALUES (" +
          path + ", " + id +
          ");"
          "INSERT INTO library_cache (path) VALUES ('remote://" +
          id +
          "/other');"
          "INSERT INTO playlists (profil_id, name, server_id, source_id) VALUES (2, 'server " +
          id + "', " + id + ", " + id + ")");
    }
    sql("INSERT INTO track_liked (profil_id, path, source_id) VALUES (2, '/music/local.flac', 0);"
        "INSERT INTO recent_files (profil_id, path, last_played_at, source_id) VALUES (2, "
        "'/music/local.flac',"
        "  '2026-01-01', 0);"
        "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES"
        "  ('q0', 1, 1, '/music/local.flac', 't'), ('q10', 1, 2, 'remote://10/x', 't');"
        // A local playlist attached to the account's library, holding one of its tracks and a local one.
        "INSERT INTO playlists (id, profil_id, name, library_id) VALUES (50, 2, 'attached', 10);"
        "INSERT INTO playlist_items (playlist_id, library_track_id) VALUES (50, 'track-s1'), (50, "
        "'track-local')");
    for (const char* folder :
         {"servers-offline/1", "servers-cache/1", "servers-offline/12", "servers-cache/12"}) {
      fs::create_directories(data() / folder / "al");
      std::ofstream(data() / folder / "al" / "s1.flac") << "audio";
    }
  }
  // Inserts the cache path, then the file, then the track, as each row refers to the one before.
  // Ids derive from the name ("s1" gives file-s1 and track-s1), so names must be unique, and the
  // playlist items rely on that form. Values are pasted into the SQL unescaped: no quotes in them.
  void plant_track(int library, const std::string& path, const std::string& name) {
    const std::string lib = std::to_string(library);
    sql("INSERT INTO library_cache (path) VALUES ('" + path +
        "');"
        "INSERT INTO library_files (id, library_id, path, filename) VALUES ('file-" +
        name + "', " + lib + ", '" + path + "', '" + name +
        "');"
        "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) VALUES ('track-" +
        name + "', " + lib + ", 'file-" + name + "', '" + name + "', '" + name + "')");
  }
  std::string dump() { return value(dump_sql); }
  // The dump once account 1 is removed: the attached playlist stays,
  // detached; the first local library is the default now.
  static std::string without_account_one(const std::string& before) {
    std::string expected =
        without(before, "remote://1/",
                {"media_servers 1 one", "library 10 one music 1 1", "library 11 one more 1 0",
                 "library_tracks s1", "playlists 1 server 1 -", "playlist_items 50 track-s1"});
    // Edited in place without sorting again: only the end of each line changes, after the id that
    // already sets its place in the order.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"playlists 50 attached 10", "playlists 50 attached -"},
                                   {"library 30 local b - 0", "library 30 local b - 1"}}) {
      const auto at = expected.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      // The guard is needed because replace() throws when given npos; a missing line is reported
      // by the EXPECT instead.
      if (at != std::string::npos) expected.replace(at, from.size(), to);
    }
    return expected;
  }
  // The dump without the lines that hold `part` or equal one of `lines`.
  static std::string without(const std::string& dump, const std::string& part,
                             std::initializer_list<std::string> lines = {}) {
    std::string out;
    std::size_t start = 0;
    // The bound is <= so that a last line without a newline is still read. For "a\nb", size 3, the
    // lines end at 1 and 3 and start goes 0, 2, 4, which ends the loop.
    while (start <= dump.size()) {
      const std::size_t end = std::min(dump.find('\n', start), dump.size());
      const std::string line = dump.substr(start, end - start);
      // `part` matches anywhere in a line while `lines` must match it whole, so short entries such
      // as "library_tracks s1" do not also drop "library_tracks s12".
      const bool drop =
          line.find(part) != std::string::npos || std::find(lines.begin(), lines.end(), line) != lines.end();
      if (!drop) out += (out.empty() ? "" : "\n") + line;
      start = end + 1;
    }
    return out;
  }
};

TEST_F(ServerRemoveTest, RemovesEverythingOfTheAccountAndNothingElse) {
  const std::string before = dump();
  LogLines log;
  EXPECT_EQ(answer("server_remove", R"({"serverId":1})"), "null");
  EXPECT_EQ(dump(), without_account_one(before));
  EXPECT_EQ(value("SELECT name FROM library WHERE profil_id = 2 AND is_default = 1"), "local b");
  EXPECT_FALSE(fs::exists(data() / "servers-offline" / "1"));
  EXPECT_FALSE(fs::exists(data() / "servers-cache" / "1"));
  EXPECT_TRUE(fs::exists(data() / "servers-offline" / "12" / "al" / "s1.flac"));
  EXPECT_TRUE(fs::exists(data() / "servers-cache" / "12" / "al" / "s1.flac"));
  EXPECT_FALSE(log.contains("non effac")) << "no warning";
}

TEST_F(ServerRemoveTest, AnIdWithoutARowStillTakesItsRowsAndFolders) {
  // Id 7 has no media_servers row, as if only leftovers remained, so they have to be found by path
  // or source id. It has no servers-cache folder either, which must not make the command fail.
  sql("INSERT INTO track_liked (profil_id, path, source_id) VALUES (2, 'remote://7/s', 7);"
      "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES ('q7', 1, 9, "
      "'remote://7/s', 't')");
  fs::create_directories(data() / "servers-offline" / "7");
  const std::string before = dump();
  EXPECT_EQ(answer("server_remove", R"({"serverId":7})"), "null");
  EXPECT_EQ(dump(), without(before, "remote://7/"));
  EXPECT_FALSE(fs::exists(data() / "servers-offline" / "7"));
}

TEST_F(ServerRemoveTest, AnAccountWithoutFoldersIsRemovedWithoutWarning) {
  // Takes away the folders of both accounts; a folder that is already absent must count as removed
  // and not be logged as a failure.
  fs::remove_all(data());
  LogLines log;
  EXPECT_EQ(answer("server_remove", R"({"serverId":12})"), "null");
  EXPECT_EQ(value("SELECT count(*) FROM media_servers"), "1");
  EXPECT_FALSE(log.contains("non effac"));
}

TEST_F(ServerRemoveTest, ARefusedDeletionLeavesEveryRowAndFile) {
  // The trigger aborts the deletion of the account's row, so whatever was deleted before it in the
  // transaction has to be rolled back. 1811 is SQLite's extended code for a constraint raised by a
  // trigger: 19 + 7 * 256. The files on disk must still be there, since folders are removed after
  // the commit.
  sql("CREATE TRIGGER keep_account BEFORE DELETE ON media_servers BEGIN SELECT RAISE(ABORT, 'compte gardé'); "
      "END");
  const std::string before = dump();
  EXPECT_EQ(answer("server_remove", R"({"serverId":1})"),
            "error: error returned from database: (code: 1811) compte gardé");
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(fs::exists(data() / "servers-offline" / "1" / "al" / "s1.flac"));
  EXPECT_TRUE(fs::exists(data() / "servers-cache" / "1" / "al" / "s1.flac"));
}

TEST_F(ServerRemoveTest, AProfileLeftWithoutLibraryHasNoDefault) {
  // Leaves just the account's own two libraries, so that after the removal there is no library to
  // make the default; the command must still succeed.
  sql("DELETE FROM library WHERE server_id IS NULL OR server_id = 12");
  EXPECT_EQ(answer("server_remove", R"({"serverId":1})"), "null");
  EXPECT_EQ(value("SELECT count(*) FROM library WHERE profil_id = 2"), "0");
}

// A large account loses its files batch by batch before its own
// transaction: removed whole, and after a refusal that came past the
// batches, the next call removes the rest.
TEST_F(ServerRemoveTest, ALargeAccountIsRemovedInBatchesAndResumed) {
  const std::string before = dump();
  // One more than two full batches, so library 11 alone needs at least three rounds, the last one
  // partial; a loop that stopped after one batch, or dropped the remainder, would leave rows
  // behind.
  constexpr int extra = 2 * repository::server::ServerRepository::removal_batch + 1;
  // Builds files and tracks from the cache rows. substr(id, 6) cuts the five characters of
  // "file-", so 'file-big42' gives 'track-big42'. `before` was taken ahead of this, so the final
  // comparison also requires all of these rows to be gone.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(extra) +
      ") INSERT INTO library_cache (path) SELECT 'remote://1/big/' || i FROM n;"
      "INSERT INTO library_files (id, library_id, path, filename) SELECT 'file-big' || id, 11, path, 'big' "
      "FROM library_cache WHERE path LIKE 'remote://1/big/%';"
      "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) SELECT 'track-' || "
      "substr(id, 6), 11, id, 'big', 'big' FROM library_files WHERE id LIKE 'file-big%'");
  sql("CREATE TRIGGER keep_account BEFORE DELETE ON media_servers BEGIN SELECT RAISE(ABORT, 'compte gardé'); "
      "END");
  // Unlike the small account above, which a refusal leaves whole, this one has already lost its
  // files in batches that were committed. The account's row remains, so the same call can be made
  // again.
  EXPECT_NE(answer("server_remove", R"({"serverId":1})"), "null");
  EXPECT_EQ(value("SELECT count(*) FROM library_files WHERE library_id IN (10, 11)"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM library_cache WHERE path LIKE 'remote://1/%'"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM media_servers WHERE id = 1"), "1");
  sql("DROP TRIGGER keep_account");
  EXPECT_EQ(answer("server_remove", R"({"serverId":1})"), "null");
  EXPECT_EQ(dump(), without_account_one(before));
}

}  // namespace
}  // namespace kal::test
