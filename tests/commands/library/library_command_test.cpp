// The library and library-folder commands, called through the dispatcher and
// the program's command table, on a migrated database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/json/text.hpp"

namespace {

using kal::test::exec;
using kal::test::text_of;
using namespace std::chrono_literals;

// Fixture that adds a second profile beside profile 1, so tests can show that names and the
// default library are kept per profile. Libraries are made through create_library itself, or by
// the generator where tracks are needed.
class LibraryCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  LibraryCommandTest() : CatalogueCommandTest(60s) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    exec(*state_.pool, "INSERT INTO profil (id, name) VALUES (2, 'P2')");
  }

  // Lists every default library of a profile, by id. Comparing with a single id thus also proves
  // there is no second default, which would read like "1,2". With none, the text is "NULL".
  std::string defaults(int profil_id = 1) {
    return text_of(*state_.pool, "SELECT group_concat(id) FROM (SELECT id FROM library WHERE is_default = 1 AND "
                                 "profil_id = " + std::to_string(profil_id) + " ORDER BY id)");
  }
  // The name is pasted into the JSON unescaped, so callers pass plain names without quotes or
  // backslashes. It returns the new library's id.
  std::int64_t create(const std::string& name, int profil_id = 1) {
    return ok("create_library", R"({"payload":{"profil_id":)" + std::to_string(profil_id) + R"(,"name":")" + name +
                                    R"("}})")["id"]
        .get<std::int64_t>();
  }
  void close_pool() { state_.pool->close(); }
};

// 2067 is SQLite's extended code for a unique constraint. The constraint covers profile and name
// together, so two profiles may use the same name.
constexpr const char* unique = "error returned from database: (code: 2067) UNIQUE constraint failed: library.profil_id, library.name";

TEST_F(LibraryCommandTest, CreateLibraryAnswersTheStoredRecord) {
  const auto first = ok("create_library", R"({"payload":{"profil_id":1,"name":" Jazz ","description":"vinyles"}})");
  // The keys are collected in the order of the answer and compared as a list, so moving a field
  // fails the test too.
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "profil_id", "name", "description", "cover", "position",
                                            "total_tracks", "total_albums", "total_artists", "is_default",
                                            "created_at", "updated_at", "server_id", "server_name"}));
  // Creating stores the name with its outer blanks, whereas renaming trims it.
  EXPECT_EQ(first["name"], " Jazz ");
  EXPECT_EQ(first["description"], "vinyles");
  EXPECT_EQ(first["is_default"], true) << "the profile's first library";
  EXPECT_EQ(first["total_artists"], 0);
  EXPECT_EQ(first["position"], 0);
  EXPECT_TRUE(first["server_id"].is_null());
  EXPECT_TRUE(first["server_name"].is_null());

  const auto second = ok("create_library", R"({"payload":{"profil_id":1,"name":"Rock","description":null}})");
  EXPECT_EQ(second["is_default"], false);
  EXPECT_TRUE(second["description"].is_null());
  // The second library has position 0 as well, so position alone does not part the two.
  EXPECT_EQ(second["position"], 0);
  // The name is taken in profile 1 but free in profile 2, and the library is the default there
  // because it is that profile's first.
  EXPECT_EQ(ok("create_library", R"({"payload":{"profil_id":2,"name":"Rock"}})")["is_default"], true);

  EXPECT_EQ(error("create_library", R"({"payload":{"profil_id":1,"name":"Rock"}})"),
            std::string("Failed to insert library : ") + unique);
  EXPECT_EQ(error("create_library", R"({"payload":{"profil_id":1}})"),
            "invalid args `payload` for command `create_library`: missing field `name`");
  // Jazz and the two called Rock; the duplicate and the call without a name left no row.
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM library"), "3");
}

TEST_F(LibraryCommandTest, GetLibrariesListsTheProfilesLibraries) {
  // The declarators are evaluated from left to right, so A is created before B and the list below
  // can be checked in that order.
  const auto a = create("A"), b = create("B");
  create("C", 2);
  const auto list = ok("get_libraries", R"({"profilId":1})");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], a);
  EXPECT_EQ(list[1]["id"], b);
  // An unknown profile is an empty list, not an error.
  EXPECT_EQ(ok("get_libraries", R"({"profilId":42})").dump(), "[]");
  close_pool();
  EXPECT_EQ(error("get_libraries", R"({"profilId":1})"), std::string("Failed to get libraries : ") + closed);
}

TEST_F(LibraryCommandTest, RenameLibraryTrimsAndRefusesBlankOrTakenNames) {
  const auto a = create("A");
  create("B");
  const std::string id = std::to_string(a);
  // The escapes stand in a raw string, so the JSON parser decodes them. A name of blanks, a
  // no-break space and a tab counts as empty, which takes trimming by Unicode and not only by
  // ASCII.
  EXPECT_EQ(error("rename_library", R"({"libraryId":)" + id + R"(,"name":" \u00a0\t "})"), "Nom vide");
  EXPECT_TRUE(ok("rename_library", R"({"libraryId":)" + id + R"(,"name":"\u2003 Jazz  "})").is_null());
  EXPECT_EQ(text_of(*state_.pool, "SELECT name FROM library WHERE id = " + id), "Jazz");
  EXPECT_EQ(error("rename_library", R"({"libraryId":)" + id + R"(,"name":"B"})"),
            std::string("Failed to rename library: ") + unique);
  // Renaming a library that does not exist changes no row and still succeeds.
  EXPECT_TRUE(ok("rename_library", R"({"libraryId":999,"name":"Nobody"})").is_null());
  close_pool();
  EXPECT_EQ(error("rename_library", R"({"libraryId":1,"name":"  "})"), "Nom vide") << "before any database access";
  EXPECT_EQ(error("rename_library", R"({"libraryId":1,"name":"X"})"),
            std::string("Failed to rename library: ") + closed);
}

TEST_F(LibraryCommandTest, SetDefaultLibraryMovesTheDefault) {
  const auto a = create("A"), b = create("B");
  EXPECT_EQ(defaults(), std::to_string(a));
  EXPECT_TRUE(ok("set_default_library", R"({"libraryId":)" + std::to_string(b) + "}").is_null());
  EXPECT_EQ(defaults(), std::to_string(b));
  // An unknown id succeeds as well, but must leave the present default alone. Clearing the old
  // default without checking the new one would leave the profile with none.
  EXPECT_TRUE(ok("set_default_library", R"({"libraryId":999})").is_null());
  EXPECT_EQ(defaults(), std::to_string(b));
  close_pool();
  EXPECT_EQ(error("set_default_library", R"({"libraryId":1})"),
            std::string("Failed to set default library: ") + closed);
}

TEST_F(LibraryCommandTest, RemovingALocalLibraryAnswersNoPathsAndRepairsTheDefault) {
  kal::test::CatalogueSpec spec;
  spec.libraries = 3;
  spec.tracks_per_library = 10;
  spec.albums_per_library = 2;
  spec.artists = 4;
  const auto cat = kal::test::generate_catalogue(*state_.pool, spec);
  const auto first = cat.libraries[0].id, second = cat.libraries[1].id, third = cat.libraries[2].id;
  const std::string path = cat.libraries[0].tracks[0].path;
  // These rows refer to the first library from outside: a queue entry and a like through a track's
  // path, and a playlist through library_id.
  exec(*state_.pool, "INSERT INTO queue_tracks (queue_id, position, path, title) VALUES ('q', 0, '" + path +
                         "', 't'); INSERT INTO track_liked (profil_id, path) VALUES (1, '" + path + "');"
                         "INSERT INTO playlists (id, profil_id, library_id, name) VALUES (1, 1, " +
                         std::to_string(first) + ", 'P')");
  ASSERT_EQ(defaults(), std::to_string(first));

  // A local library answers an empty list of paths, and the queue entry and the like on its track
  // survive, as the counts below show.
  EXPECT_EQ(ok("remove_library", R"({"libraryId":)" + std::to_string(first) + "}").dump(), "[]");
  EXPECT_EQ(defaults(), std::to_string(second)) << "the first remaining library by (position, id)";
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM queue_tracks"), "1");
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM track_liked"), "1");
  // Three libraries of ten tracks gave 30 cache rows, and all are still there: removing a local
  // library keeps its cache rows.
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM library_cache"), "30");
  // The playlist outlives its library and only loses the link to it. COALESCE turns the NULL into
  // a word that can be compared.
  EXPECT_EQ(text_of(*state_.pool, "SELECT COALESCE(library_id, 'null') FROM playlists"), "null");

  EXPECT_EQ(ok("remove_library", R"({"libraryId":)" + std::to_string(third) + "}").dump(), "[]");
  EXPECT_EQ(defaults(), std::to_string(second)) << "removing another library keeps the default";
  // The default is removed while it is the only library left, so there is nothing to pass the
  // default on to.
  EXPECT_EQ(ok("remove_library", R"({"libraryId":)" + std::to_string(second) + "}").dump(), "[]");
  EXPECT_EQ(defaults(), "NULL") << "no library left, no default";
  EXPECT_EQ(ok("remove_library", R"({"libraryId":999})").dump(), "[]");
  // After four removals the database as a whole is checked, not just the tables queried above.
  EXPECT_EQ(kal::test::database_checks(*state_.pool), kal::test::healthy);
}

TEST_F(LibraryCommandTest, RemovingARemoteLibraryPurgesTheRowsOfItsPaths) {
  // The server row goes in first because the generated libraries and the offline rows refer to it
  // by id 3.
  exec(*state_.pool, "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (3, 1, 's', 'http://s', 'u')");
  kal::test::CatalogueSpec spec;
  spec.libraries = 2;
  spec.tracks_per_library = 5;
  spec.albums_per_library = 1;
  spec.artists = 2;
  spec.server_id = 3;
  const auto cat = kal::test::generate_catalogue(*state_.pool, spec);
  const auto& removed = cat.libraries[0];
  const std::string kept = cat.libraries[1].tracks[0].path;
  // Each table gets three rows: the first and last track of the removed library and one track of
  // the library that stays. The path doubles as queue id, so every entry can have position 0 in a
  // queue of its own.
  for (const std::string& p : {removed.tracks[0].path, removed.tracks[4].path, kept}) {
    const std::string q = "'" + p + "'";
    exec(*state_.pool, "INSERT INTO queue_tracks (queue_id, position, path, title) VALUES (" + q + ", 0, " + q +
                           ", 't'); INSERT INTO track_liked (profil_id, path) VALUES (1, " + q + ");"
                           "INSERT INTO offline_tracks (path, server_id) VALUES (" + q + ", 3)");
  }
  const auto answer = ok("remove_library", R"({"libraryId":)" + std::to_string(removed.id) + "}");
  std::vector<std::string> paths;
  for (const auto& p : answer) paths.push_back(p.get<std::string>());
  // Both lists are sorted before they are compared, so the test asks for the right paths and not
  // for an order.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> expected;
  for (const auto& t : removed.tracks) expected.push_back(t.path);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  // group_concat joins all remaining paths, so equality with kept proves at once that the other
  // two rows are gone and that this one was spared.
  for (const char* table : {"queue_tracks", "track_liked", "offline_tracks"})
    EXPECT_EQ(text_of(*state_.pool, std::string("SELECT group_concat(path) FROM ") + table), kept) << table;
  // Of ten cache rows five are left. Unlike a local library, a remote one takes its cache rows
  // with it.
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM library_cache"), "5");
  EXPECT_EQ(defaults(), std::to_string(cat.libraries[1].id));
}

TEST_F(LibraryCommandTest, RemoveLibraryErrors) {
  const auto a = create("A");
  // The trigger makes any delete on library fail, which is a way to reach the error path with an
  // open database. 1811 is SQLite's code for a constraint raised by a trigger, and the trigger's
  // own text ends the message.
  exec(*state_.pool, "CREATE TRIGGER keep BEFORE DELETE ON library BEGIN SELECT RAISE(ABORT, 'gardée'); END");
  EXPECT_EQ(error("remove_library", R"({"libraryId":)" + std::to_string(a) + "}"),
            "Failed to remove library: error returned from database: (code: 1811) gardée");
  close_pool();
  EXPECT_EQ(error("remove_library", R"({"libraryId":1})"), std::string("Failed to remove library: ") + closed);
}

TEST_F(LibraryCommandTest, FolderCommands) {
  const auto a = create("A");
  const std::string id = std::to_string(a);
  EXPECT_TRUE(ok("get_library_last_scan", R"({"libraryId":)" + id + "}").is_null()) << "no folder";
  // Two folders, with a file and its track in the first only, so removing d1 must empty both
  // tables below.
  exec(*state_.pool,
       "INSERT INTO library_dirs (id, library_id, path, name) VALUES ('d1', " + id + ", '/m/a', 'a'), ('d2', " + id +
           ", '/m/b', 'b');"
           "INSERT INTO library_files (id, library_id, library_dir_id, path, filename) VALUES ('f1', " + id +
           ", 'd1', '/m/a/1', '1');"
           "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) VALUES ('t1', " + id +
           ", 'f1', 'x', 'x')");
  // Folders exist now, but neither has a scan time, so the answer is still null.
  EXPECT_TRUE(ok("get_library_last_scan", R"({"libraryId":)" + id + "}").is_null()) << "never scanned";
  exec(*state_.pool, "UPDATE library_dirs SET last_scan_at = '2026-05-01 12:34:56' WHERE id = 'd1';"
                     "UPDATE library_dirs SET last_scan_at = '2026-04-01 00:00:00', scan_status = 'error' WHERE id = 'd2'");
  // The later of the two times wins, here that of d1. SQLite's form with a space comes back with
  // "T" and "Z".
  EXPECT_EQ(ok("get_library_last_scan", R"({"libraryId":)" + id + "}"), "2026-05-01T12:34:56Z");

  // Removing the folder also removes file f1 and, through it, track t1.
  EXPECT_TRUE(ok("remove_library_dir", R"({"dirId":"d1"})").is_null());
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM library_files"), "0");
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM library_tracks"), "0");
  // An unknown folder id is not an error, as with unknown libraries.
  EXPECT_TRUE(ok("remove_library_dir", R"({"dirId":"no-such-folder"})").is_null());
  EXPECT_EQ(ok("get_library_last_scan", R"({"libraryId":)" + id + "}"), "2026-04-01T00:00:00Z")
      << "a folder in error keeps its scan time";

  // The value is valid text for the column but no date, so the query succeeds and the failure
  // arises only when the result is decoded.
  exec(*state_.pool, "UPDATE library_dirs SET last_scan_at = 'hier' WHERE id = 'd2'");
  EXPECT_EQ(error("get_library_last_scan", R"({"libraryId":)" + id + "}"),
            "Failed to get last scan: error occurred while decoding column \"MAX(last_scan_at)\": not a date-time: "
            "\"hier\"");
  // The wrong type is caught while the arguments are decoded, hence the different message from the
  // command's own prefix.
  EXPECT_EQ(error("remove_library_dir", R"({"dirId":5})"),
            "invalid args `dirId` for command `remove_library_dir`: invalid type: integer `5`, expected a string");
  close_pool();
  EXPECT_EQ(error("remove_library_dir", R"({"dirId":"d2"})"), std::string("Failed to remove library dir: ") + closed);
  EXPECT_EQ(error("get_library_last_scan", R"({"libraryId":1})"), std::string("Failed to get last scan: ") + closed);
}

}  // namespace
