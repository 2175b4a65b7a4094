/*
 * Runs the functions of LibraryFilesRepository against a program database opened in a temporary
 * directory, with a fresh one for each test. Rows normally go in through the fixture's file() and
 * insert() helpers, then get changed by repository calls or raw SQL, and are read back either as
 * records or as plain SQL text. Raw SQL serves for states the helpers do not build, such as NULL
 * extensions, cache links or values of the wrong type. Reads return a result that can fail, and a
 * lookup that finds nothing is a success holding no value, so many checks unwrap twice. Where
 * several rows come back, the tests sort them before comparing, because they rely on no order from
 * the repository.
 */
#include "repository/library/library_files_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace db = kal::platform::db;
using kal::entity::library::LibraryFile;
using kal::entity::library::LibraryFileCreate;
using kal::repository::library::FileIdPath;
using kal::repository::library::IndexedFile;
using kal::repository::library::LibraryFilesRepository;
using kal::test::exec;
using kal::test::text_of;
using namespace std::chrono;

// Libraries 1 and 2 belong to the same profil, and folders d1 and d2 both belong to library 1.
// Tests use library 2 to show that a call stays within the library it was given.
class LibraryFilesRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_,
         "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A'), (2, 1, 'B');"
         "INSERT INTO library_dirs (id, library_id, path, name) VALUES ('d1', 1, '/m', 'm'), ('d2', 1, '/n', 'n')");
  }
  void TearDown() override { pool_->close(); }

  // The filename is what follows the last slash: "/m/a.flac" gives "a.flac". With no slash, rfind
  // returns npos and npos + 1 wraps to 0, so the whole path becomes the filename, as for the
  // stored path "x" in the prefix cases. The folder is d1 whatever the library.
  static LibraryFileCreate file(std::int64_t library_id, const std::string& path, std::int64_t size,
                                std::optional<std::string> modified_at) {
    LibraryFileCreate f;
    f.library_id = library_id;
    f.library_dir_id = "d1";
    f.path = path;
    f.filename = path.substr(path.rfind('/') + 1);
    f.extension = "flac";
    f.size = size;
    f.modified_at = std::move(modified_at);
    // A constant time with nine fractional digits, so a loss of precision in storage would show,
    // and two calls of file() give equal times.
    f.created_at = f.updated_at = sys_days{year{2026} / 5 / 1} + hours(12) + minutes(34) + seconds(56) +
                                  nanoseconds(123456789);
    return f;
  }
  // Each call commits its own write transaction, so the row is visible to later reads through the
  // pool. Failures throw because the ASSERT macros of GoogleTest cannot be used in a function that
  // returns a value.
  LibraryFile insert(const LibraryFileCreate& f) {
    auto tx = db::Transaction::begin_write(*pool_).value();
    auto r = LibraryFilesRepository::insert_library_file(tx, f);
    if (!r) throw std::runtime_error(r.error().text());
    if (!tx.commit()) throw std::runtime_error("commit");
    return *r;
  }

  // Declared before pool_ and so destroyed after it: the directory object outlives the pool whose
  // database file lies inside it.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(LibraryFilesRepositoryTest, InsertStoresTheValuesAndKeepsAStoredRowUnchanged) {
  const LibraryFile f = insert(file(1, "/m/a.flac", 1000, "1714566896"));
  EXPECT_EQ(f.id.size(), 36u);
  EXPECT_EQ(f.library_id, 1);
  EXPECT_EQ(f.library_dir_id, "d1");
  EXPECT_EQ(f.cache_id, std::nullopt);
  EXPECT_EQ(f.filename, "a.flac");
  EXPECT_EQ(f.extension, "flac");
  EXPECT_EQ(f.size, 1000);
  EXPECT_EQ(f.modified_at, "1714566896");
  EXPECT_EQ(f.status, "pending");
  EXPECT_TRUE(f.is_available);
  EXPECT_EQ(f.last_verified_at, std::nullopt);
  // The seconds go in as text and come out of the record as text, but SQLite holds them as an
  // integer. The creation time is stored as text with all nine digits and a numeric offset.
  EXPECT_EQ(text_of(*pool_, "SELECT typeof(modified_at) || ' ' || created_at FROM library_files"),
            "integer 2026-05-01T12:34:56.123456789+00:00");
  EXPECT_EQ(f.created_at, file(1, "/x", 0, std::nullopt).created_at);

  // The same path again, grown: the stored row comes back as it was.
  auto grown = file(1, "/m/a.flac", 5000, "1714570000");
  // Clearing the folder here checks that a second insert does not wipe the stored one either.
  grown.library_dir_id = std::nullopt;
  // A path already present in the library is not an error. The caller gets the stored row with its
  // existing id, so the size stays 1000 and not 5000.
  const LibraryFile again = insert(grown);
  EXPECT_EQ(again.id, f.id);
  EXPECT_EQ(again.size, 1000);
  EXPECT_EQ(again.modified_at, "1714566896");
  EXPECT_EQ(again.library_dir_id, "d1");
  // The same path in another library is another row.
  EXPECT_NE(insert(file(2, "/m/a.flac", 1, std::nullopt)).id, f.id);
}

TEST_F(LibraryFilesRepositoryTest, MarkAsIndexedRefreshesStatusTimeAndSize) {
  const LibraryFile f = insert(file(1, "/m/a.flac", 1000, "1714566896"));
  {
    // mark_as_indexed takes a transaction here and the pool further down. The block ends the write
    // transaction before the pool is read.
    auto tx = db::Transaction::begin_write(*pool_).value();
    ASSERT_TRUE(LibraryFilesRepository::mark_as_indexed(tx, f.id, std::string("1714570000"), 5000, std::nullopt));
    ASSERT_TRUE(tx.commit());
  }
  auto stored = LibraryFilesRepository::find_by_library_and_path(*pool_, 1, "/m/a.flac").value().value();
  EXPECT_EQ(stored.status, "indexed");
  EXPECT_EQ(stored.modified_at, "1714570000");
  EXPECT_EQ(stored.size, 5000) << "a file rewritten in place gets its new size";
  EXPECT_EQ(stored.library_dir_id, "d1") << "no folder given keeps the stored one";
  // The insert stored a 35-character time with nanoseconds and offset, so a length of 19 also
  // proves that updated_at was rewritten.
  EXPECT_EQ(text_of(*pool_, "SELECT length(updated_at) FROM library_files"), "19");  // CURRENT_TIMESTAMP form

  // The absent values are not treated alike: no modification time clears the stored one, while no
  // size keeps 5000.
  ASSERT_TRUE(LibraryFilesRepository::mark_as_indexed(*pool_, f.id, std::nullopt, std::nullopt, std::string("d2")));
  stored = LibraryFilesRepository::find_by_path_any(*pool_, "/m/a.flac").value().value();
  EXPECT_EQ(stored.modified_at, std::nullopt);
  EXPECT_EQ(stored.size, 5000);
  EXPECT_EQ(stored.library_dir_id, "d2");
  // An id that matches no row still counts as success, so the result does not tell a caller
  // whether anything was updated.
  EXPECT_TRUE(LibraryFilesRepository::mark_as_indexed(*pool_, "missing", std::nullopt));
}

TEST_F(LibraryFilesRepositoryTest, IndexedByPathLeavesPendingRowsOut) {
  const LibraryFile a = insert(file(1, "/m/a.flac", 1, "1714566896"));
  const LibraryFile b = insert(file(1, "/m/b.flac", 1, std::nullopt));
  const LibraryFile pending = insert(file(1, "/m/c.flac", 1, "5"));
  // Has the same path as the first row but lies in library 2. The path lists of library 1 below
  // must not contain it a second time.
  insert(file(2, "/m/a.flac", 1, "7"));
  ASSERT_TRUE(LibraryFilesRepository::mark_as_indexed(*pool_, a.id, std::string("1714566896")));
  ASSERT_TRUE(LibraryFilesRepository::mark_as_indexed(*pool_, b.id, std::nullopt));
  // Keyed by path, with the id and modification time as value. An indexed file without a time
  // keeps its entry, holding nullopt.
  const auto map = LibraryFilesRepository::indexed_by_path(*pool_, 1).value();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("/m/a.flac"), (IndexedFile{a.id, "1714566896"}));
  EXPECT_EQ(map.at("/m/b.flac"), (IndexedFile{b.id, std::nullopt}));
  // Unlike the map, the plain path lists include pending rows, hence three entries instead of two.
  // After sorting by path the pending one is last, at index 2.
  auto paths = LibraryFilesRepository::find_paths_by_library(*pool_, 1).value();
  std::sort(paths.begin(), paths.end(), [](auto& x, auto& y) { return x.second < y.second; });
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[2], (FileIdPath{pending.id, "/m/c.flac"}));
  std::vector<std::string> streamed;
  // The callback receives a view, which is copied into a string so that the list does not depend
  // on the view once the callback returns.
  ASSERT_TRUE(LibraryFilesRepository::for_each_path(*pool_, 1, [&](std::string_view path) {
    streamed.emplace_back(path);
  }));
  std::sort(streamed.begin(), streamed.end());
  EXPECT_EQ(streamed, (std::vector<std::string>{"/m/a.flac", "/m/b.flac", "/m/c.flac"}));

  // SQLite keeps text it cannot convert, even in an integer column. The read then fails instead of
  // passing off some number as the size.
  exec(*pool_, "UPDATE library_files SET size = 'big' WHERE id = '" + a.id + "'");
  EXPECT_FALSE(LibraryFilesRepository::find_by_path_any(*pool_, "/m/a.flac"));  // integer field, text stored
  // The size is made valid again, leaving the blob in the id as the one bad value.
  exec(*pool_, "UPDATE library_files SET size = 1, id = x'0102' WHERE id = '" + a.id + "'");
  EXPECT_FALSE(LibraryFilesRepository::indexed_by_path(*pool_, 1)) << "one unreadable row fails the whole map";
}

// {stored paths of library 1, prefix, matched paths in sorted order}
struct PrefixCase {
  std::vector<std::string> stored;
  const char* prefix;
  std::vector<std::string> matched;
};

const PrefixCase prefix_cases[] = {
    {{"remote://1/a", "REMOTE://1/b", "/m/remote://x", "remotex//c"}, "remote://", {"REMOTE://1/b", "remote://1/a"}},
    {{"100%/a", "100x/b", "100%"}, "100%", {"100%", "100%/a"}},
    {{"a_b/1", "axb/2"}, "a_b", {"a_b/1"}},
    {{"c:\\m\\1", "c:\\mx"}, "c:\\m\\", {"c:\\m\\1"}},
    {{"x", "y"}, "", {"x", "y"}},
};

TEST_F(LibraryFilesRepositoryTest, FindRemoteByLibraryMatchesALiteralPrefixWithoutAsciiCase) {
  for (const PrefixCase& c : prefix_cases) {
    // The cases share one database, so rows of the previous case have to go first.
    exec(*pool_, "DELETE FROM library_files");
    for (const auto& path : c.stored) insert(file(1, path, 1, std::nullopt));
    // A matching path in library 2 would show up as an extra entry if the library were ignored.
    insert(file(2, c.stored.front(), 1, std::nullopt));
    auto rows = LibraryFilesRepository::find_remote_by_library(*pool_, 1, c.prefix).value();
    std::vector<std::string> paths;
    for (auto& [id, path] : rows) {
      EXPECT_EQ(id.size(), 36u);
      paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, c.matched) << c.prefix;
  }
}

TEST_F(LibraryFilesRepositoryTest, LookupsByPath) {
  const LibraryFile a = insert(file(1, "/m/a.flac", 1, std::nullopt));
  // One row with a NULL extension and one with an empty one, to show that the lookup keeps them
  // apart.
  exec(*pool_,
       "INSERT INTO library_files (id, library_id, path, filename, extension) VALUES ('null-ext', 1, '/m/n', 'n', "
       "NULL), ('empty-ext', 1, '/m/e', 'e', '')");
  struct Case {
    const char* path;
    std::optional<std::string> extension;
  };
  // nullopt stands both for a path with no row and for a row whose extension is NULL, while an
  // empty extension comes back as an empty string. The last case shows that whole paths are
  // compared with case, unlike the prefix search.
  const Case cases[] = {{"/m/a.flac", "flac"}, {"/m/n", std::nullopt}, {"/m/e", ""}, {"/none", std::nullopt},
                        {"/M/A.FLAC", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(LibraryFilesRepository::find_extension_by_path(*pool_, c.path).value(), c.extension) << c.path;
  EXPECT_EQ(LibraryFilesRepository::find_id_by_path(*pool_, "/m/a.flac").value(), a.id);
  EXPECT_EQ(LibraryFilesRepository::find_id_by_path(*pool_, "/none").value(), std::nullopt);
  EXPECT_EQ(LibraryFilesRepository::find_by_path_any(*pool_, "/none").value(), std::nullopt);
  EXPECT_EQ(LibraryFilesRepository::find_by_library_and_path(*pool_, 2, "/m/a.flac").value(), std::nullopt);
  // Reading the whole record turns the NULL into an empty string, whereas find_extension_by_path
  // reported nullopt for this same row.
  auto n = LibraryFilesRepository::find_by_path_any(*pool_, "/m/n").value().value();
  EXPECT_EQ(n.extension, "") << "a NULL in a text field reads empty";
}

TEST_F(LibraryFilesRepositoryTest, RemotePathsOnlyForARemoteLibrary) {
  // Library 3 is the one with a server_id, which is what makes it remote here; libraries 1 and 2
  // have none.
  exec(*pool_,
       "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (1, 1, 's', 'http://s', 'u');"
       "INSERT INTO library (id, profil_id, name, server_id) VALUES (3, 1, 'R', 1)");
  insert(file(1, "/m/local.flac", 1, std::nullopt));
  insert(file(3, "remote://1/song-1", 1, std::nullopt));
  insert(file(3, "remote://1/song-2", 1, std::nullopt));
  auto remote = LibraryFilesRepository::find_remote_paths_by_library(*pool_, 3).value();
  std::sort(remote.begin(), remote.end());
  EXPECT_EQ(remote, (std::vector<std::string>{"remote://1/song-1", "remote://1/song-2"}));
  // Library 1 does hold a file but has no server, so its list is empty. An unknown library also
  // gives an empty list and not an error.
  EXPECT_TRUE(LibraryFilesRepository::find_remote_paths_by_library(*pool_, 1).value().empty());
  EXPECT_TRUE(LibraryFilesRepository::find_remote_paths_by_library(*pool_, 99).value().empty());
  // The extension of a remote path, read in the account's libraries only.
  exec(*pool_, "UPDATE library_files SET extension = 'FLAC' WHERE path = 'remote://1/song-1'");
  EXPECT_EQ(LibraryFilesRepository::find_extension_by_server_path(*pool_, 1, "remote://1/song-1").value(), "FLAC");
  EXPECT_EQ(LibraryFilesRepository::find_extension_by_server_path(*pool_, 2, "remote://1/song-1").value(),
            std::nullopt);
  EXPECT_EQ(LibraryFilesRepository::find_extension_by_server_path(*pool_, 1, "remote://1/none").value(),
            std::nullopt);
}

TEST_F(LibraryFilesRepositoryTest, FingerprintsOfIndexedFiles) {
  const LibraryFile a = insert(file(1, "/m/a.flac", 100, "1714566896"));
  const LibraryFile b = insert(file(1, "/m/b.flac", 200, std::nullopt));
  insert(file(1, "/m/pending.flac", 300, std::nullopt));
  const LibraryFile c = insert(file(1, "/m/c.flac", 400, "12"));
  // Marking without a time clears modified_at on all three rows. The SQL below therefore sets it
  // again for a, while c loses its "12" for good.
  for (const auto& id : {a.id, b.id, c.id}) ASSERT_TRUE(LibraryFilesRepository::mark_as_indexed(*pool_, id, std::nullopt));
  // File a has a track that links to cache entry 2, but its own row has no cache link. File b
  // links to entry 1 and its track has no duration. File c has neither track nor cache entry.
  exec(*pool_,
       "UPDATE library_files SET modified_at = 1714566896 WHERE id = '" + a.id + "';"
       "INSERT INTO library_cache (id, path, title, artist, duration) VALUES (1, '/m/b.flac', 'T', 'A', 61.5),"
       " (2, '/m/a.flac', 'Ta', 'Aa', 99);"
       "UPDATE library_files SET cache_id = 1 WHERE id = '" + b.id + "';"
       "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar', 'A', 'a', 'A');"
       "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) VALUES ('al', 1, 'ar', 'X', 'x');"
       "INSERT INTO library_tracks (id, library_id, file_id, cache_id, library_album_id, title, title_normalized, "
       "duration) VALUES ('t1', 1, '" + a.id + "', 2, 'al', 'x', 'x', 180.25), ('t2', 1, '" + b.id +
       "', 1, NULL, 'y', 'y', NULL)");
  auto prints = LibraryFilesRepository::find_fingerprints(*pool_, 1).value();
  std::sort(prints.begin(), prints.end(), [](auto& x, auto& y) { return x.path < y.path; });
  // The file that was never marked as indexed is left out.
  ASSERT_EQ(prints.size(), 3u);
  EXPECT_EQ(prints[0].path, "/m/a.flac");
  EXPECT_EQ(prints[0].size, 100);
  EXPECT_EQ(prints[0].modified_at, "1714566896");
  EXPECT_EQ(prints[0].title, std::nullopt) << "no cache link on the file row";
  // The track's own duration wins; the 99 of the cache entry linked from that track is not used.
  EXPECT_EQ(prints[0].duration, 180.25);
  EXPECT_EQ(prints[0].library_album_id, "al");
  EXPECT_EQ(prints[1].title, "T");
  EXPECT_EQ(prints[1].artist, "A");
  EXPECT_EQ(prints[1].duration, 61.5) << "the cache's duration when the track has none";
  EXPECT_EQ(prints[1].library_album_id, std::nullopt);
  EXPECT_EQ(prints[2].duration, std::nullopt);
}

TEST_F(LibraryFilesRepositoryTest, DeletingAFileDeletesItsTrackAndPlaylistItems) {
  const LibraryFile a = insert(file(1, "/m/a.flac", 1, std::nullopt));
  exec(*pool_,
       "INSERT INTO library_cache (id, path) VALUES (1, '/m/a.flac');"
       "INSERT INTO library_tracks (id, library_id, file_id, cache_id, title, title_normalized) VALUES "
       "('t1', 1, '" + a.id + "', 1, 'x', 'x');"
       "INSERT INTO playlists (id, profil_id, name) VALUES (1, 1, 'P');"
       "INSERT INTO playlist_items (playlist_id, library_track_id) VALUES (1, 't1')");
  auto tx = db::Transaction::begin_write(*pool_).value();
  ASSERT_TRUE(LibraryFilesRepository::delete_by_id(tx, a.id));
  // Deleting an id that does not exist succeeds and leaves the transaction usable for the commit.
  ASSERT_TRUE(LibraryFilesRepository::delete_by_id(tx, "missing"));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_tracks"), "0");
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM playlist_items"), "0");
  // The cache entry stays, although the deleted track referred to it.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_cache"), "1");
}

TEST_F(LibraryFilesRepositoryTest, AFailedInsertInsideATransactionLeavesItToTheCaller) {
  auto tx = db::Transaction::begin_write(*pool_).value();
  ASSERT_TRUE(LibraryFilesRepository::insert_library_file(tx, file(1, "/m/a.flac", 1, std::nullopt)));
  // There is no library 99, so the foreign key rejects the row. Code 787 is SQLite's extended form
  // of constraint error 19: 19 + 3 * 256.
  auto bad = LibraryFilesRepository::insert_library_file(tx, file(99, "/m/b.flac", 1, std::nullopt));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  // The rollback succeeds, so the failed insert had not ended the transaction by itself. It also
  // removes the first row, whose insert had worked, which is why the count is 0.
  ASSERT_TRUE(tx.rollback());
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_files"), "0");
}

}  // namespace KAL_UNITY_ID
}  // namespace
