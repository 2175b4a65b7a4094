// Albums on a migrated database seeded by the catalogue generator: the
// upsert's identity and fallback, the owner and cover updates, the removal of
// empty albums, and the album-list row mapping.
#include "repository/library/library_album_repository.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "mapper/library/album_list_view.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace db = kal::platform::db;
using kal::entity::library::LibraryAlbum;
using kal::mapper::library::AlbumListView;
using kal::repository::library::LibraryAlbumCreate;
using kal::repository::library::LibraryAlbumRepository;
using kal::test::exec;
using kal::test::text_of;

// The text goes between the quotes as it stands, so it must not contain a single quote itself; the
// callers pass album ids from the catalogue.
std::string q(const std::string& text) {
  return "'" + text + "'";
}

// Each test gets its own temporary database with two seeded libraries, so a test may drop an index
// or empty a library without touching the others. `lib_` is the first library; the second is there
// to show that an operation stays within its own library.
class LibraryAlbumRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    kal::test::CatalogueSpec spec;
    // The tests rely on these numbers: the removal test expects 4 albums per library, each with at
    // least one track, and the owner tests index the artists up to 3.
    spec.libraries = 2;
    spec.tracks_per_library = 40;
    spec.albums_per_library = 4;
    spec.artists = 6;
    cat_ = kal::test::generate_catalogue(*pool_, spec);
    lib_ = cat_.libraries[0].id;
  }
  // The pool is closed here, while the temporary folder holding its database file still exists.
  void TearDown() override { pool_->close(); }

  // The key is derived from the title, so equal titles give equal keys, for example "Title" gives
  // "key Title". The prefix also lets a test delete just the albums it made. Year, genre, cover
  // and type stay unset unless the test fills them in.
  LibraryAlbumCreate album(std::string owner, std::string title, std::string dir) {
    LibraryAlbumCreate c;
    c.library_id = lib_;
    c.artist_id = std::move(owner);
    c.title = title;
    c.title_normalized = "key " + title;
    c.album_dir = std::move(dir);
    return c;
  }
  // For inserts that are only a premise of the test: a database error becomes an exception that
  // ends the test with the error's text. Tests that expect a failure call the repository directly.
  LibraryAlbum insert(const LibraryAlbumCreate& c) {
    auto r = LibraryAlbumRepository::insert_library_album(*pool_, c);
    if (!r) throw std::runtime_error(r.error().text());
    return *r;
  }
  // Reads the counter stored in the library row rather than counting albums, so a counter that
  // drifts from the real inserts shows up.
  std::string albums_of(std::int64_t library) {
    return text_of(*pool_, "SELECT total_albums FROM library WHERE id = " + std::to_string(library));
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the pool that
  // uses it.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  kal::test::Catalogue cat_;
  std::int64_t lib_ = 0;
};

// A second insert after {owner 0, "Title", "/a", 1999, "Rock", "/c.jpg", "live"}:
// {other owner?, title, folder, other library?, same album?}
struct IdentityCase {
  bool other_owner;
  const char* title;
  const char* dir;
  bool other_library;
  // True when the second insert must hand back the id of the first album instead of making a new
  // one.
  bool same;
  const char* why;
};

// The second and third rows differ only in the folder: with the same folder another owner still
// meets the stored album, with another folder it does not. The fourth row keeps the owner and
// changes the folder, which is a conflict on a different index from the one the first two rows
// meet.
const IdentityCase identity_cases[] = {
    {false, "Title", "/a", false, true, "same library, title key and folder"},
    {true, "Title", "/a", false, true, "another owner meets the same identity"},
    {true, "Title", "/b", false, false, "another folder and owner: a second album"},
    {false, "Title", "/b", false, true, "same owner and key elsewhere: the start-up index, read back"},
    {false, "Other", "/a", false, false, "another title key"},
    {false, "Title", "/a", true, false, "another library"},
};

TEST_F(LibraryAlbumRepositoryTest, InsertKeepsTheStoredAlbumOfAnIdentity) {
  const std::string owner = cat_.artist_ids[0], other = cat_.artist_ids[1];
  const std::int64_t lib2 = cat_.libraries[1].id;
  for (const IdentityCase& c : identity_cases) {
    // Clears the albums of the previous case, which would otherwise match this case's first
    // insert. The counters are read only after this, so each case measures from its own baseline.
    exec(*pool_, "DELETE FROM library_albums WHERE title_normalized LIKE 'key %'");
    const std::string before = albums_of(lib_), before2 = albums_of(lib2);
    LibraryAlbumCreate first = album(owner, "Title", "/a");
    first.year = 1999;
    first.genre = "Rock";
    first.cover_url = "/c.jpg";
    first.album_type = "live";
    // On a cleared table this insert makes a new album, so the returned values must be the ones
    // just given, with no tracks counted yet.
    const LibraryAlbum a = insert(first);
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.title, "Title");
    EXPECT_EQ(a.album_type, "live");
    EXPECT_EQ(a.year, 1999);
    EXPECT_EQ(a.total_tracks, 0);

    // The second album differs from the first in year, genre and type and has no cover, so the
    // returned fields reveal which of the two records was read back.
    LibraryAlbumCreate second = album(c.other_owner ? other : owner, c.title, c.dir);
    second.library_id = c.other_library ? lib2 : lib_;
    second.year = 2020;
    second.genre = "Jazz";
    second.album_type = "compilation";
    const LibraryAlbum b = insert(second);
    EXPECT_EQ(b.id == a.id, c.same) << c.why;
    if (c.same) {
      // On a match nothing of the second request is stored, not even its owner: in the second case
      // `other` asks for the album and still gets one owned by `owner`.
      EXPECT_EQ(b.artist_id, owner) << c.why;
      EXPECT_EQ(b.year, 1999) << c.why;
      EXPECT_EQ(b.genre, "Rock") << c.why;
      EXPECT_EQ(b.cover_url, "/c.jpg") << c.why;
      EXPECT_EQ(b.album_type, "live") << c.why;
    } else {
      EXPECT_EQ(b.album_type, "compilation") << c.why;
      // A new album takes nothing over from the earlier one, so the missing cover stays missing.
      EXPECT_EQ(b.cover_url, std::nullopt) << c.why;
    }
    // The library's album counter rises once per real insert.
    const int added = c.same || c.other_library ? 1 : 2;
    // The first insert adds 1 to `lib_`, and the second adds another only if it is a new album in
    // the same library. The case with owner `other` and folder "/b" gives 2; the case in the other
    // library gives 1 here and 1 for `lib2`.
    EXPECT_EQ(albums_of(lib_), std::to_string(std::stoi(before) + added)) << c.why;
    EXPECT_EQ(albums_of(lib2), std::to_string(std::stoi(before2) + (c.other_library ? 1 : 0))) << c.why;
  }
}

TEST_F(LibraryAlbumRepositoryTest, WithoutTheStartupIndexTwoFoldersAreTwoAlbums) {
  // This index is what merges the fourth identity case. Once it is gone, the same owner and title
  // key in two folders no longer conflict, and both inserts create a row.
  exec(*pool_, "DROP INDEX idx_la_compat_0_2_4");
  const LibraryAlbum a = insert(album(cat_.artist_ids[0], "Title", "/a"));
  const LibraryAlbum b = insert(album(cat_.artist_ids[0], "Title", "/b"));
  EXPECT_NE(a.id, b.id);
  // `album` leaves the type unset, so this value comes from the insert's default.
  EXPECT_EQ(a.album_type, "album") << "no type stores \"album\"";
}

TEST_F(LibraryAlbumRepositoryTest, InsertFailuresAreTheDatabasesErrors) {
  // The upsert absorbs a conflict with a stored album, but an unknown artist is no such conflict
  // and must reach the caller as an error. 787 is SQLite's extended code for a failed foreign key.
  auto orphan = LibraryAlbumRepository::insert_library_album(*pool_, album("no-such-artist", "T", "/t"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().text(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  LibraryAlbumCreate nowhere = album(cat_.artist_ids[0], "T", "/t");
  // The seed makes two libraries, so no library has this id and the insert has to fail as well.
  nowhere.library_id = 999;
  EXPECT_FALSE(LibraryAlbumRepository::insert_library_album(*pool_, nowhere));
}

TEST_F(LibraryAlbumRepositoryTest, OwnerAndCoverUpdates) {
  const std::string id = cat_.libraries[0].albums[0].id;
  const std::string when = "SELECT updated_at FROM library_albums WHERE id = " + q(id);
  // An old fixed date makes a later change of `updated_at` visible without waiting for the clock
  // to move on.
  exec(*pool_, "UPDATE library_albums SET updated_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(LibraryAlbumRepository::set_owner(*pool_, id, cat_.artist_ids[3], "compilation"));
  EXPECT_EQ(text_of(*pool_, "SELECT artist_id || ' ' || album_type FROM library_albums WHERE id = " + q(id)),
            cat_.artist_ids[3] + " compilation");
  // This has to be read before the cover update below, which does renew the date.
  EXPECT_EQ(text_of(*pool_, when), "2000-01-01 00:00:00") << "set_owner leaves updated_at";
  ASSERT_TRUE(LibraryAlbumRepository::update_cover_url_by_id(*pool_, id, "/covers/new.jpg"));
  EXPECT_EQ(text_of(*pool_, "SELECT cover_url FROM library_albums WHERE id = " + q(id)), "/covers/new.jpg");
  EXPECT_NE(text_of(*pool_, when), "2000-01-01 00:00:00");
  // An unknown album id matches no row, and updating no row counts as success, so callers can't
  // learn from the result whether the album exists. An unknown artist on an existing album is a
  // database error.
  EXPECT_TRUE(LibraryAlbumRepository::set_owner(*pool_, "missing", cat_.artist_ids[3], "album"));
  EXPECT_TRUE(LibraryAlbumRepository::update_cover_url_by_id(*pool_, "missing", "/x.jpg"));
  EXPECT_FALSE(LibraryAlbumRepository::set_owner(*pool_, id, "no-such-artist", "album"));
}

TEST_F(LibraryAlbumRepositoryTest, DeleteEmptyRemovesOnlyTheLibrarysAlbumsWithoutTracks) {
  const std::string l = std::to_string(lib_), l2 = std::to_string(cat_.libraries[1].id);
  const std::string count = "SELECT COUNT(*) FROM library_albums WHERE library_id = ";
  // With no empty album the call still succeeds and removes nothing.
  ASSERT_TRUE(LibraryAlbumRepository::delete_empty(*pool_, lib_));
  EXPECT_EQ(text_of(*pool_, count + l), "4") << "every album has a track";

  // One album emptied, plus tracks without album (NULLs must not stop NOT IN).
  exec(*pool_, "UPDATE library_tracks SET library_album_id = NULL WHERE library_album_id = " +
                   q(cat_.libraries[0].albums[1].id));
  // A pin on the emptied album must not block its deletion; the pin is expected to disappear with
  // it.
  exec(*pool_, "INSERT INTO library_pins (library_id, library_album_id, position) VALUES (" + l + ", " +
                   q(cat_.libraries[0].albums[1].id) + ", 0)");
  ASSERT_TRUE(LibraryAlbumRepository::delete_empty(*pool_, lib_));
  // Of the 4 albums, only the one whose tracks were unlinked goes.
  EXPECT_EQ(text_of(*pool_, count + l), "3");
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_album_artists WHERE library_album_id = " +
                                q(cat_.libraries[0].albums[1].id)),
            "0")
      << "links go by cascade";
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_pins"), "0");

  // Unlinks the remaining tracks of this library, so its last 3 albums become empty while the
  // second library keeps its links.
  exec(*pool_, "UPDATE library_tracks SET library_album_id = NULL WHERE library_id = " + l);
  ASSERT_TRUE(LibraryAlbumRepository::delete_empty(*pool_, lib_));
  EXPECT_EQ(text_of(*pool_, count + l), "0");
  EXPECT_EQ(text_of(*pool_, count + l2), "4") << "other libraries are left alone";
  // The stored counter has to follow the deletions down to zero.
  EXPECT_EQ(albums_of(lib_), "0");
}

// {extra select list, expected participation, max_bits, max_sample_rate}
struct MappingCase {
  // Appended directly to the select list, so a non-empty value starts with its own comma.
  const char* extra;
  bool participation;
  std::optional<std::int64_t> max_bits;
  std::optional<std::int64_t> max_rate;
};

// A column that is absent and one that is NULL must map to the same empty value. In the third row
// `IS NOT` compares a column with itself, which SQLite evaluates to 0 even for NULL, so the flag
// is false but present in the result.
const MappingCase mapping_cases[] = {
    {"", false, std::nullopt, std::nullopt},
    {", 1 AS participation", true, std::nullopt, std::nullopt},
    {", (la.artist_id IS NOT la.artist_id) AS participation", false, std::nullopt, std::nullopt},
    {", 24 AS max_bits, 96000 AS max_sample_rate", false, 24, 96000},
    {", NULL AS max_bits, NULL AS max_sample_rate", false, std::nullopt, std::nullopt},
};

// Leaves out `participation`, `max_bits` and `max_sample_rate`, which each case adds or omits. It
// ends without a comma so that the extra part can follow directly.
constexpr std::string_view list_columns =
    "SELECT la.id, la.library_id, la.title, la.title_normalized, la.album_type, la.musicbrainz_id, "
    "la.artist_id, "
    "a.name AS artist, la.year, la.genre, la.cover_url, COUNT(lt.id) AS total_tracks, "
    "COALESCE(SUM(lt.duration), 0.0) AS total_duration, la.notes, la.created_at, la.updated_at";
// The left joins keep an album that has no artist row or no tracks, and the grouping folds its
// tracks into a single row for the count and the duration.
constexpr std::string_view list_tail =
    " FROM library_albums la LEFT JOIN artists a ON a.id = la.artist_id "
    "LEFT JOIN library_tracks lt ON lt.library_album_id = la.id WHERE la.id = ? GROUP BY la.id";

TEST_F(LibraryAlbumRepositoryTest, AlbumListRowsMapByNameWithDefaultsForOptionalColumns) {
  const auto& album = cat_.libraries[0].albums[0];
  // The fixed creation date is needed for the exact JSON comparison further down, and the note
  // gives that column a known value.
  exec(*pool_,
       "UPDATE library_albums SET created_at = '2026-03-04 05:06:07', notes = 'n' WHERE id = " + q(album.id));
  for (const MappingCase& c : mapping_cases) {
    const std::string sql = std::string(list_columns) + c.extra + std::string(list_tail);
    auto rows = db::Query(sql).bind(album.id).fetch_all<AlbumListView>(
        *pool_, kal::mapper::library::album_list_view_from_row);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 1u);
    const AlbumListView& v = rows->front();
    EXPECT_EQ(v.participation, c.participation) << c.extra;
    EXPECT_EQ(v.max_bits, c.max_bits) << c.extra;
    EXPECT_EQ(v.max_sample_rate, c.max_rate) << c.extra;
    EXPECT_EQ(v.id, album.id);
    EXPECT_EQ(v.artist_id, album.artist_id);
    EXPECT_EQ(v.title, album.title);
    EXPECT_EQ(v.notes, "n");
    EXPECT_GT(v.total_tracks, 0);
  }

  // The JSON record: 19 keys in order, date-times in RFC 3339 with "Z".
  auto v = db::Query(std::string(list_columns) + ", 16 AS max_bits" + std::string(list_tail))
               .bind(album.id)
               .fetch_one<AlbumListView>(*pool_, kal::mapper::library::album_list_view_from_row)
               .value();
  // Only `max_bits` was selected, so one record shows both a filled and a missing optional column:
  // the missing one is still written, as null.
  const kal::platform::json::Json json = v;
  std::vector<std::string> keys;
  // Collecting the keys in iteration order makes the comparison below check their order as well as
  // their presence.
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "library_id", "title", "title_normalized", "album_type", "musicbrainz_id",
                      "artist_id", "artist", "year", "genre", "cover_url", "total_tracks", "total_duration",
                      "notes", "participation", "max_bits", "max_sample_rate", "created_at", "updated_at"}));
  EXPECT_EQ(json["created_at"], "2026-03-04T05:06:07Z");
  EXPECT_EQ(json["max_bits"], 16);
  EXPECT_TRUE(json["max_sample_rate"].is_null());
  EXPECT_TRUE(json["musicbrainz_id"].is_null());
  EXPECT_EQ(json["participation"], false);
}

// {statement tail that breaks the mapping, expected error}
struct MappingFailure {
  const char* sql;
  // Only a part of the message, searched for in the full text.
  const char* error;
};

// In the first row `id` and `library_id` can be read and `title` is the first column missing. The
// second has text where a number is needed. In the third `la.*` already supplies `created_at`, and
// the expected failure means that the NULL appended under the same name is the one read.
const MappingFailure mapping_failures[] = {
    {"SELECT id, library_id FROM library_albums",
     "error occurred while decoding column \"title\": no such column in the result"},
    {"SELECT la.*, '' AS artist, 0 AS participation, 'x' AS max_bits FROM library_albums la",
     "error occurred while decoding column \"max_bits\""},
    {"SELECT la.*, '' AS artist, NULL AS created_at FROM library_albums la",
     "error occurred while decoding column \"created_at\""},
};

TEST_F(LibraryAlbumRepositoryTest, AlbumListRowsFailOnMissingOrIllTypedColumns) {
  for (const MappingFailure& c : mapping_failures) {
    auto rows =
        db::Query(c.sql).fetch_all<AlbumListView>(*pool_, kal::mapper::library::album_list_view_from_row);
    ASSERT_FALSE(rows) << c.sql;
    EXPECT_NE(rows.error().text().find(c.error), std::string::npos) << rows.error().text();
  }
  // A missing owner reads as the empty name; the id stays.
  auto v = db::Query("SELECT la.*, NULL AS artist FROM library_albums la LIMIT 1")
               .fetch_one<AlbumListView>(*pool_, kal::mapper::library::album_list_view_from_row);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->artist, "");
  // The statement selects no `participation` column, so the default applies here too.
  EXPECT_EQ(v->participation, false);
}

}  // namespace KAL_UNITY_ID
}  // namespace
