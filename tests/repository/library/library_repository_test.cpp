/*
 * Drives LibraryRepository against a SQLite database file opened in a temporary directory for each
 * test, and checks what it returns as well as what it leaves in the tables. Rows that the
 * repository calls do not produce, such as media servers, playlists and remote libraries, go in
 * through plain SQL. The state is then read back through the repository or as text through
 * text_of, so a stored column and a computed field can be compared. Several tests install a
 * trigger that aborts one statement, which shows whether the earlier statements of the same call
 * are rolled back. The tests share no rows, since the fixture builds its database anew each time.
 */
#include "repository/library/library_repository.hpp"

#include <gtest/gtest.h>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::entity::library::Library;
using kal::repository::library::LibraryRepository;
using kal::test::exec;
using kal::test::text_of;

// Tests can use profile 1 without creating it, because the opened database already holds it.
// Profile 2 is added in SetUp so that a test can check that a change to one profile leaves the
// other alone.
class LibraryRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_, "INSERT INTO profil (id, name) VALUES (2, 'P2')");
  }
  // The pool is closed here, before the members are destroyed, so no connection holds the database
  // file when the temporary directory goes away.
  void TearDown() override { pool_->close(); }

  // Throws instead of asserting, because the fatal gtest assertions need a void function. The
  // exception ends the test and carries the database error text.
  Library insert(const std::string& name, std::int64_t profil_id = 1) {
    auto l = LibraryRepository::insert_library(*pool_, profil_id, name, std::nullopt, 0);
    if (!l) throw std::runtime_error(l.error().text());
    return *l;
  }
  // Adds an account of profile 1 and returns its id. The name also forms the URL, so two servers
  // of one test need different names to be told apart.
  std::int64_t server(const std::string& name, bool enabled) {
    return db::Query("INSERT INTO media_servers (profil_id, name, url, username, enabled) VALUES (1, ?, ?, 'u', ?) "
                     "RETURNING id")
        .bind(name)
        .bind("http://" + name)
        .bind(enabled)
        .fetch_one<std::int64_t>(*pool_)
        .value();
  }
  // Lists the default libraries of a profile as text, in id order. Two defaults with ids 3 and 7
  // would read "3,7", so a comparison with one id also proves there is no second default. With no
  // default, group_concat yields NULL, which text_of renders as "NULL".
  std::string defaults(std::int64_t profil_id = 1) {
    return text_of(*pool_, "SELECT group_concat(id) FROM (SELECT id FROM library WHERE is_default = 1 AND profil_id = " +
                               std::to_string(profil_id) + " ORDER BY id)");
  }

  // Declared before the pool, so it is destroyed after it: members go in reverse order.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(LibraryRepositoryTest, InsertReturnsTheStoredRowWithoutServerColumns) {
  auto l = LibraryRepository::insert_library(*pool_, 1, "  Jazz  ", std::string("vinyles"), 0);
  ASSERT_TRUE(l) << l.error().text();
  EXPECT_GT(l->id, 0);
  EXPECT_EQ(l->profil_id, 1);
  EXPECT_EQ(l->name, "  Jazz  ");  // stored as given
  EXPECT_EQ(l->description, "vinyles");
  EXPECT_EQ(l->cover, std::nullopt);
  EXPECT_EQ(l->position, 0);
  EXPECT_EQ(l->total_tracks, 0);
  EXPECT_EQ(l->total_artists, 0);
  EXPECT_FALSE(l->is_default);
  EXPECT_EQ(l->created_at.size(), 19u) << l->created_at;  // "YYYY-MM-DD HH:MM:SS"
  EXPECT_EQ(l->updated_at, l->created_at);
  EXPECT_EQ(l->server_id, std::nullopt);
  EXPECT_EQ(l->server_name, std::nullopt);

  auto without = LibraryRepository::insert_library(*pool_, 1, "Rock", std::nullopt, 0).value();
  EXPECT_EQ(without.description, std::nullopt);

  // Names are unique per profile, not globally: the same name fails for profile 1 and is accepted
  // for profile 2 below. Code 2067 is SQLite's extended code for a UNIQUE violation, so the text
  // also shows that extended codes are reported.
  auto twice = LibraryRepository::insert_library(*pool_, 1, "Rock", std::nullopt, 0);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(),
            "error returned from database: (code: 2067) UNIQUE constraint failed: library.profil_id, library.name");
  EXPECT_TRUE(LibraryRepository::insert_library(*pool_, 2, "Rock", std::nullopt, 0));
  EXPECT_FALSE(LibraryRepository::insert_library(*pool_, 99, "Orphan", std::nullopt, 0));  // no such profile
}

TEST_F(LibraryRepositoryTest, FindByIdReadsTheLiveRowAndFailsWithoutOne) {
  const std::int64_t s = server("Maison", true);
  const Library local = insert("Local");
  // The remote row needs SQL because insert_library takes no server. It is inserted right after
  // the local one and gets the next id, which is why local.id + 1 finds it below.
  exec(*pool_, "INSERT INTO library (profil_id, name, server_id) VALUES (1, 'Remote', " + std::to_string(s) + ")");
  auto found = LibraryRepository::find_library_by_id(*pool_, local.id).value();
  EXPECT_EQ(found.name, "Local");
  EXPECT_EQ(found.server_id, std::nullopt);
  EXPECT_EQ(found.server_name, std::nullopt);
  auto remote = LibraryRepository::find_library_by_id(*pool_, local.id + 1).value();
  EXPECT_EQ(remote.server_id, s);
  EXPECT_EQ(remote.server_name, "Maison");

  // A lookup by id treats an absent row as an error of its own kind, whereas the list by profile
  // returns an empty vector for an unknown profile.
  auto missing = LibraryRepository::find_library_by_id(*pool_, 999);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_row_not_found());
  EXPECT_EQ(missing.error().text(), "no rows returned by a query that expected to return at least one row");
}

TEST_F(LibraryRepositoryTest, ListsAProfilesLibrariesWithoutThoseOfDisabledAccounts) {
  const std::int64_t on = server("on", true);
  const std::int64_t off = server("off", false);
  // Ids are inserted out of order and D has the lower id 4 but the higher position 1. A list
  // sorted by id alone would give C, D, E, and one in insertion order E, C, D, so the expected C,
  // E, D can come only from position and then id.
  exec(*pool_,
       "INSERT INTO library (id, profil_id, name, position) VALUES (5, 1, 'E', 0), (3, 1, 'C', 0), (4, 1, 'D', 1),"
       " (9, 2, 'Other profile', 0);"
       "INSERT INTO library (id, profil_id, name, position, server_id) VALUES (7, 1, 'Remote on', 0, " +
           std::to_string(on) + "), (8, 1, 'Remote off', 0, " + std::to_string(off) + ")");
  // Runs the query again on each call, so the second use sees the account that has been enabled in
  // between.
  auto names = [&] {
    std::vector<std::string> out;
    const auto list = LibraryRepository::find_libraries_by_profile_id(*pool_, 1).value();
    for (const Library& l : list) out.push_back(l.name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "E", "Remote on", "D"}));  // (position, id)
  EXPECT_EQ(LibraryRepository::find_library_by_id(*pool_, 8).value().server_name, "off");  // still readable

  exec(*pool_, "UPDATE media_servers SET enabled = 1 WHERE id = " + std::to_string(off));
  // Library 8 now appears between 7 and 4: it shares position 0 with 3, 5 and 7 and has the
  // highest id among them.
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "E", "Remote on", "Remote off", "D"}));
  EXPECT_TRUE(LibraryRepository::find_libraries_by_profile_id(*pool_, 42).value().empty());
}

// {libraries of profile 1 as "id:position:is_default" rows, expected defaults after the repair}
struct DefaultCase {
  // A list of (id, position, is_default) tuples that is pasted into a VALUES clause. The empty
  // string stands for a profile without libraries.
  const char* rows;
  const char* expected;
};

// The third case needs both rules: position 1 beats position 2, which leaves 11 and 12, and the
// lower id wins. In the fourth, a fresh choice would pick 10, so 11 shows that an existing default
// is kept.
const DefaultCase default_cases[] = {
    {"", "NULL"},                                   // no library: no default
    {"(10, 0, 0), (11, 0, 0)", "10"},               // lowest id among equal positions
    {"(10, 2, 0), (11, 1, 0), (12, 1, 0)", "11"},   // position first
    {"(10, 0, 0), (11, 0, 1)", "11"},               // a default already: unchanged
    {"(10, 0, 1)", "10"},
};

TEST_F(LibraryRepositoryTest, EnsureDefaultRepairsOnlyAProfileWithoutDefault) {
  for (const DefaultCase& c : default_cases) {
    // Clears both profiles. Without this the next round would insert id 50 a second time and would
    // still see the default set by the round before.
    exec(*pool_, "DELETE FROM library");
    // An empty VALUES list is a syntax error, so the insert is skipped for the case without
    // libraries. SQLite names the columns of a VALUES clause column1, column2 and so on, and 'L'
    // || column1 gives each row a distinct name, as the unique key on profile and name demands.
    if (*c.rows)
      exec(*pool_, std::string("INSERT INTO library (id, position, is_default, profil_id, name) SELECT column1, "
                               "column2, column3, 1, 'L' || column1 FROM (VALUES ") +
                       c.rows + ")");
    exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (50, 2, 'Other')");
    ASSERT_TRUE(LibraryRepository::ensure_default(*pool_, 1)) << c.rows;
    EXPECT_EQ(defaults(), c.expected) << c.rows;
    EXPECT_EQ(defaults(2), "NULL") << "another profile is left alone";
    ASSERT_TRUE(LibraryRepository::ensure_default(*pool_, 1));  // a second repair changes nothing
    EXPECT_EQ(defaults(), c.expected) << c.rows;
  }
}

TEST_F(LibraryRepositoryTest, EnsureDefaultConsidersRemoteLibrariesOfDisabledAccounts) {
  // The hidden library has id 3 and the local one id 4 at the same position, so the lowest id wins
  // although the list by profile would not show that library.
  const std::int64_t off = server("off", false);
  exec(*pool_, "INSERT INTO library (id, profil_id, name, server_id) VALUES (3, 1, 'Hidden', " + std::to_string(off) +
                   "), (4, 1, 'Local', NULL)");
  ASSERT_TRUE(LibraryRepository::ensure_default(*pool_, 1));
  EXPECT_EQ(defaults(), "3");
}

TEST_F(LibraryRepositoryTest, RenameSetsTheNameAndRefusesASiblingsName) {
  const Library a = insert("A");
  insert("B");
  // Timestamps have a resolution of one second, so a rename right after the insert could store the
  // same value. Backdating the column makes the update visible.
  exec(*pool_, "UPDATE library SET updated_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(LibraryRepository::update_library_name(*pool_, a.id, "Renamed"));
  EXPECT_EQ(text_of(*pool_, "SELECT name FROM library WHERE id = " + std::to_string(a.id)), "Renamed");
  EXPECT_NE(text_of(*pool_, "SELECT updated_at FROM library WHERE id = " + std::to_string(a.id)),
            "2000-01-01 00:00:00");
  auto clash = LibraryRepository::update_library_name(*pool_, a.id, "B");
  ASSERT_FALSE(clash);
  EXPECT_TRUE(clash.error().is_constraint());
  // An UPDATE that matches no row counts as success, so a caller cannot learn from this result
  // whether the library existed.
  EXPECT_TRUE(LibraryRepository::update_library_name(*pool_, 999, "Nobody"));
}

TEST_F(LibraryRepositoryTest, MakeDefaultMovesTheFlagAllOrNothing) {
  const Library a = insert("A"), b = insert("B"), other = insert("X", 2);
  ASSERT_TRUE(LibraryRepository::make_default(*pool_, a.id));
  // Setting a default in profile 2 must clear flags in that profile only, so a keeps its flag in
  // profile 1.
  ASSERT_TRUE(LibraryRepository::make_default(*pool_, other.id));
  EXPECT_EQ(defaults(), std::to_string(a.id));
  ASSERT_TRUE(LibraryRepository::make_default(*pool_, b.id));
  EXPECT_EQ(defaults(), std::to_string(b.id));
  ASSERT_TRUE(LibraryRepository::make_default(*pool_, b.id));  // the current default stays
  EXPECT_EQ(defaults(), std::to_string(b.id));
  ASSERT_TRUE(LibraryRepository::make_default(*pool_, 999));  // no such library: nothing changes
  EXPECT_EQ(defaults(), std::to_string(b.id));
  EXPECT_EQ(defaults(2), std::to_string(other.id));

  // A failing second statement rolls the clearing back.
  exec(*pool_,
       "CREATE TRIGGER refuse_default BEFORE UPDATE OF is_default ON library WHEN NEW.is_default = 1 "
       "BEGIN SELECT RAISE(ABORT, 'refus'); END");
  // The trigger ignores updates that set is_default to 0, so the clearing of b succeeds and the
  // setting of a aborts. That b is still the default afterwards shows that both statements share
  // one transaction. Code 1811 is SQLite's extended code for a constraint raised by a trigger.
  auto refused = LibraryRepository::make_default(*pool_, a.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "error returned from database: (code: 1811) refus");
  EXPECT_EQ(defaults(), std::to_string(b.id));
}

TEST_F(LibraryRepositoryTest, DeleteCascadesTheCatalogueAndDetachesPlaylists) {
  kal::test::CatalogueSpec spec;
  spec.libraries = 2;
  spec.tracks_per_library = 30;
  spec.albums_per_library = 3;
  spec.artists = 5;
  const auto cat = kal::test::generate_catalogue(*pool_, spec);
  const auto id = cat.libraries[0].id, kept = cat.libraries[1].id;
  // The playlist belongs to the library to be deleted, but its item points to a track of the
  // library that stays. The item must therefore survive, while an item of a deleted track could
  // not show the difference.
  exec(*pool_, "INSERT INTO playlists (id, profil_id, library_id, name) VALUES (1, 1, " + std::to_string(id) +
                   ", 'Mine');"
                   "INSERT INTO playlist_items (playlist_id, library_track_id) VALUES (1, '" +
                   cat.libraries[1].tracks[0].id + "')");
  ASSERT_TRUE(LibraryRepository::delete_library(*pool_, id));
  // Each table is checked twice. The zero for the deleted library shows the cascade, and the
  // non-zero count for the other one shows that the generator filled the table and that the delete
  // stayed within its library.
  for (const char* table : {"library_dirs", "library_files", "library_tracks", "library_albums",
                            "library_album_artists", "library_artists", "library_track_artists"}) {
    EXPECT_EQ(text_of(*pool_, std::string("SELECT COUNT(*) FROM ") + table + " WHERE library_id = " +
                                  std::to_string(id)),
              "0")
        << table;
    EXPECT_NE(text_of(*pool_, std::string("SELECT COUNT(*) FROM ") + table + " WHERE library_id = " +
                                  std::to_string(kept)),
              "0")
        << table;
  }
  EXPECT_EQ(text_of(*pool_, "SELECT COALESCE(library_id, 'null') FROM playlists WHERE id = 1"), "null");
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM playlist_items WHERE playlist_id = 1"), "1");
  // Two libraries of 30 tracks each give 60 cache rows, and the delete removes none of them.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_cache"), "60");  // the cache stays
  EXPECT_TRUE(LibraryRepository::delete_library(*pool_, 999));
  EXPECT_EQ(kal::test::database_checks(*pool_), kal::test::healthy);
}

TEST_F(LibraryRepositoryTest, AFailedDeleteLeavesThePlaylistsAttached) {
  const Library a = insert("A");
  exec(*pool_, "INSERT INTO playlists (id, profil_id, library_id, name) VALUES (1, 1, " + std::to_string(a.id) +
                   ", 'Mine');"
                   "CREATE TRIGGER keep_library BEFORE DELETE ON library BEGIN SELECT RAISE(ABORT, 'gardée'); END");
  // The trigger refuses the deletion of the library row itself. The playlist must still name the
  // library afterwards, so detaching the playlists cannot be committed apart from the delete.
  auto r = LibraryRepository::delete_library(*pool_, a.id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "error returned from database: (code: 1811) gardée");
  EXPECT_EQ(text_of(*pool_, "SELECT library_id FROM playlists WHERE id = 1"), std::to_string(a.id));
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library"), "1");
}

TEST_F(LibraryRepositoryTest, CountsArtistsLiveAndDropsOnesNothingNamesAnyMore) {
  kal::test::CatalogueSpec spec;
  spec.libraries = 2;
  spec.tracks_per_library = 80;
  spec.albums_per_library = 8;
  spec.artists = 40;
  spec.stale_links_per_library = 3;
  const auto cat = kal::test::generate_catalogue(*pool_, spec);
  // Compares two counts of one library: the repository's total_artists, which counts artists still
  // in use, and the stored column, which also includes artists that have a link and nothing else.
  for (const auto& lib : cat.libraries) {
    const Library l = LibraryRepository::find_library_by_id(*pool_, lib.id).value();
    EXPECT_EQ(l.total_artists, lib.live_artists);
    EXPECT_EQ(text_of(*pool_, "SELECT total_artists FROM library WHERE id = " + std::to_string(lib.id)),
              std::to_string(lib.artist_ids.size()))
        << "the stored counter counts the stale links";
  }

  // An artist whose last track, track-artist link and album leave the
  // library no longer counts, though its artist link remains.
  const std::int64_t id = cat.libraries[0].id;
  const std::string lid = std::to_string(id);
  exec(*pool_,
       "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('solo', 'Solo', 'solo', 'Solo');"
       "INSERT INTO library_artists (id, library_id, artist_id) VALUES ('la-solo', " + lid + ", 'solo');"
       "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir) VALUES "
       "('al-solo', " + lid + ", 'solo', 'Seul', 'seul', '/solo');"
       "INSERT INTO library_files (id, library_id, path, filename) VALUES ('f-solo', " + lid + ", '/solo/1.flac', '1.flac');"
       "INSERT INTO library_tracks (id, library_id, file_id, artist_id, library_album_id, title, title_normalized) "
       "VALUES ('t-solo', " + lid + ", 'f-solo', 'solo', 'al-solo', 'Un', 'un');"
       "INSERT INTO library_track_artists (library_id, library_track_id, artist_id) VALUES (" + lid + ", 't-solo', 'solo')");
  // The new artist is named by a track, a track-artist link and an album, yet adds just one to the
  // count.
  const std::int64_t before = cat.libraries[0].live_artists + 1;
  EXPECT_EQ(LibraryRepository::find_library_by_id(*pool_, id).value().total_artists, before);
  // Removes two of the three references at once through the cascade. The count holds until the
  // album is deleted too, so each kind of reference has to be looked at.
  exec(*pool_, "DELETE FROM library_files WHERE id = 'f-solo'");  // the track and its link go with it
  EXPECT_EQ(LibraryRepository::find_library_by_id(*pool_, id).value().total_artists, before) << "the album names it";
  exec(*pool_, "DELETE FROM library_albums WHERE id = 'al-solo'");
  EXPECT_EQ(LibraryRepository::find_library_by_id(*pool_, id).value().total_artists, before - 1);
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_artists WHERE id = 'la-solo'"), "1");
  // The list must use the same live count as the lookup by id: the first library is back to its
  // initial number and the second was never touched.
  const auto list = LibraryRepository::find_libraries_by_profile_id(*pool_, 1).value();
  for (const Library& l : list)
    EXPECT_EQ(l.total_artists, l.id == id ? before - 1 : cat.libraries[1].live_artists);
}

TEST_F(LibraryRepositoryTest, AValueOfTheWrongTypeFailsTheRead) {
  const Library a = insert("A");
  // SQLite keeps text that does not look like a number as TEXT even in an INTEGER column. The
  // reader must report it with the column name instead of turning it into 0.
  exec(*pool_, "UPDATE library SET position = 'first' WHERE id = " + std::to_string(a.id));
  auto r = LibraryRepository::find_library_by_id(*pool_, a.id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "error occurred while decoding column \"position\": mismatched types; a field of INTEGER cannot take a "
            "stored TEXT");
}

}  // namespace
