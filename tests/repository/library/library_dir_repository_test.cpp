/*
 * Checks the folders attached to a library, from their insertion through scans to their deletion,
 * on a new database with two empty libraries per test. A folder is identified by its library and
 * exact path, so inserting it again returns the stored row with its scan results. Counts exist in
 * two forms: stored ones written after a scan, and live ones computed from the file rows, which
 * only the full listing returns. Where a result depends on time, the tests overwrite the dates by
 * SQL first.
 */
#include "repository/library/library_dir_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::entity::library::LibraryDir;
using kal::entity::library::LibraryDirCreate;
using kal::repository::library::LibraryDirRepository;
using kal::test::exec;
using kal::test::text_of;

// Accepts the lower-case text form only. The length is checked first, which makes the fixed
// positions below valid to read.
bool is_uuid_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // In a version 4 id the third group starts with the version digit 4, and the fourth group starts
  // with 8, 9, a or b, which marks the variant.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

class LibraryDirRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    // A folder needs an existing library. The second one serves to show that the same path may
    // occur once per library.
    exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A'), (2, 1, 'B')");
  }
  void TearDown() override { pool_->close(); }

  // For folders that are only a premise: a failed insert throws and ends the test with the error's
  // text. All settings other than the name keep their defaults.
  LibraryDir add(std::int64_t library_id, const std::string& path, const std::string& name = "Music") {
    LibraryDirCreate c;
    c.library_id = library_id;
    c.path = path;
    c.name = name;
    auto d = LibraryDirRepository::insert_library_dir(*pool_, c);
    if (!d) throw std::runtime_error(d.error().text());
    return *d;
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(LibraryDirRepositoryTest, InsertMakesAPendingFolderOrReturnsTheStoredOne) {
  LibraryDirCreate c;
  c.library_id = 1;
  c.path = "/m/Jazz";
  c.name = "Jazz";
  // Switched away from its default to show that the given value is stored; the recursive and
  // active flags are left alone and must come back true.
  c.watch_enabled = false;
  c.include_patterns = "*.flac";
  const LibraryDir d = LibraryDirRepository::insert_library_dir(*pool_, c).value();
  EXPECT_TRUE(is_uuid_v4(d.id)) << d.id;
  EXPECT_EQ(d.library_id, 1);
  EXPECT_EQ(d.path, "/m/Jazz");
  EXPECT_EQ(d.name, "Jazz");
  EXPECT_TRUE(d.is_recursive);
  EXPECT_TRUE(d.is_active);
  EXPECT_FALSE(d.watch_enabled);
  EXPECT_EQ(d.include_patterns, "*.flac");
  EXPECT_EQ(d.exclude_patterns, std::nullopt);
  EXPECT_EQ(d.total_files, 0);
  EXPECT_EQ(d.total_size, 0);
  EXPECT_EQ(d.last_scan_at, std::nullopt);
  EXPECT_EQ(d.scan_status, "pending");
  EXPECT_EQ(d.scan_error, std::nullopt);
  EXPECT_EQ(d.created_at, d.updated_at);

  // Gives the stored row counts and a status that a fresh insert would not have, so the second
  // insert below shows whether it reset them.
  ASSERT_TRUE(LibraryDirRepository::update_scan_result(*pool_, d.id, 4, 400, "completed", std::nullopt));
  c.name = "Another name";
  const LibraryDir again = LibraryDirRepository::insert_library_dir(*pool_, c).value();
  EXPECT_EQ(again.id, d.id);
  // The name given the second time is ignored; inserting is not a way to rename a folder.
  EXPECT_EQ(again.name, "Jazz");
  EXPECT_EQ(again.total_files, 4);  // the stored counts
  EXPECT_EQ(again.scan_status, "completed");
  const LibraryDir elsewhere = add(2, "/m/Jazz");
  EXPECT_NE(elsewhere.id, d.id);
  // Three successful inserts so far, but the repeated one added no row.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_dirs"), "2");
  LibraryDirCreate unknown_library;
  unknown_library.library_id = 99;
  unknown_library.path = "/x";
  unknown_library.name = "x";
  EXPECT_FALSE(LibraryDirRepository::insert_library_dir(*pool_, unknown_library));
}

TEST_F(LibraryDirRepositoryTest, FindsByExactPathAndListsActiveFoldersByPath) {
  // Added in the order b, a, so a listing that merely followed insertion order would fail the
  // check on sorting by path.
  const LibraryDir b = add(1, "/m/b"), a = add(1, "/m/a"), off = add(1, "/m/0");
  add(2, "/m/c");
  exec(*pool_, "UPDATE library_dirs SET is_active = 0 WHERE id = '" + off.id + "'");
  struct Case {
    const char* path;
    bool found;
  };
  // Neither a difference in case nor a trailing slash is forgiven. "/m/c" exists only in library
  // 2, and "/m/0" is inactive but still found, since this lookup doesn't look at the active flag.
  const Case cases[] = {{"/m/a", true}, {"/m/A", false}, {"/m/a/", false}, {"/m/c", false}, {"/m/0", true}};
  for (const Case& c : cases) {
    auto d = LibraryDirRepository::find_by_library_and_path(*pool_, 1, c.path).value();
    EXPECT_EQ(d.has_value(), c.found) << c.path;
  }
  auto active = LibraryDirRepository::find_active(*pool_, 1).value();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].id, a.id);
  EXPECT_EQ(active[1].id, b.id);
  auto paths = LibraryDirRepository::find_active_paths(*pool_, 1).value();
  // Sorted here because the test does not count on any order from the path lists.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/m/a", "/m/b"}));
  auto all = LibraryDirRepository::all_paths(*pool_).value();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"/m/0", "/m/a", "/m/b", "/m/c"}));
  // The path now exists in both libraries: five rows, but still four distinct paths.
  add(2, "/m/a");
  EXPECT_EQ(LibraryDirRepository::all_paths(*pool_).value().size(), 4u) << "distinct paths";
}

TEST_F(LibraryDirRepositoryTest, ListsLiveCountsNewestFirst) {
  const LibraryDir old_dir = add(1, "/m/old"), new_dir = add(1, "/m/new"), empty = add(1, "/m/empty");
  // The stored 99 and 9999 deliberately disagree with the file rows, so each read shows which
  // source it uses. The dates order the folders differently from their insertion, and f3 has no
  // size.
  exec(*pool_,
       "UPDATE library_dirs SET created_at = '2026-01-01 00:00:00', total_files = 99, total_size = 9999 WHERE path = "
       "'/m/old';"
       "UPDATE library_dirs SET created_at = '2026-03-01 00:00:00' WHERE path = '/m/new';"
       "UPDATE library_dirs SET created_at = '2026-02-01 00:00:00' WHERE path = '/m/empty';"
       "INSERT INTO library_files (id, library_id, library_dir_id, path, filename, size) VALUES "
       "('f1', 1, '" + old_dir.id + "', '/m/old/1', '1', 100), ('f2', 1, '" + old_dir.id + "', '/m/old/2', '2', 200),"
       "('f3', 1, '" + old_dir.id + "', '/m/old/3', '3', NULL), ('f4', 1, '" + new_dir.id + "', '/m/new/4', '4', 5)");
  auto dirs = LibraryDirRepository::find_all_by_library_id(*pool_, 1).value();
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_EQ(dirs[0].id, new_dir.id);
  EXPECT_EQ(dirs[1].id, empty.id);
  EXPECT_EQ(dirs[2].id, old_dir.id);
  // The file without a size still counts as a file but adds nothing to the total: 3 files, 100 +
  // 200 = 300.
  EXPECT_EQ(dirs[2].total_files, 3);
  EXPECT_EQ(dirs[2].total_size, 300);
  // A folder without files yields zeros and stays in the list instead of dropping out.
  EXPECT_EQ(dirs[1].total_files, 0);
  EXPECT_EQ(dirs[1].total_size, 0);
  EXPECT_EQ(dirs[0].total_size, 5);
  // The other reads give the stored counts.
  EXPECT_EQ(LibraryDirRepository::find_by_library_and_path(*pool_, 1, "/m/old").value()->total_files, 99);
  // The active list is sorted by path, so "/m/old" comes last, after "/m/empty" and "/m/new".
  EXPECT_EQ(LibraryDirRepository::find_active(*pool_, 1).value().back().total_size, 9999);
  EXPECT_TRUE(LibraryDirRepository::find_all_by_library_id(*pool_, 2).value().empty());
}

TEST_F(LibraryDirRepositoryTest, ScanResultsErrorsAndTheLastScanTime) {
  const LibraryDir a = add(1, "/m/a"), b = add(1, "/m/b");
  EXPECT_EQ(LibraryDirRepository::find_last_scan_at(*pool_, 1).value(), std::nullopt);  // never scanned
  EXPECT_EQ(LibraryDirRepository::find_last_scan_at(*pool_, 2).value(), std::nullopt);  // no folder

  ASSERT_TRUE(LibraryDirRepository::update_scan_result(*pool_, a.id, 3, 300, "completed", std::nullopt));
  ASSERT_TRUE(LibraryDirRepository::update_scan_result(*pool_, b.id, 1, 10, "cancelled", std::string("stopped")));
  // Fixed dates make the comparison below exact; the folder with the later one is the one marked
  // as failed next.
  exec(*pool_, "UPDATE library_dirs SET last_scan_at = '2026-05-01 12:34:56' WHERE id = '" + a.id +
                   "'; UPDATE library_dirs SET last_scan_at = '2026-04-01 00:00:00' WHERE id = '" + b.id + "'");
  ASSERT_TRUE(LibraryDirRepository::mark_scan_error(*pool_, a.id, "Dossier introuvable"));
  const LibraryDir errored = *LibraryDirRepository::find_by_library_and_path(*pool_, 1, "/m/a").value();
  EXPECT_EQ(errored.scan_status, "error");
  EXPECT_EQ(errored.scan_error, "Dossier introuvable");
  // Marking an error changes the status and the message but keeps the counts and the date of the
  // earlier scan.
  EXPECT_EQ(errored.total_files, 3);
  ASSERT_TRUE(errored.last_scan_at);
  const LibraryDir cancelled = *LibraryDirRepository::find_by_library_and_path(*pool_, 1, "/m/b").value();
  EXPECT_EQ(cancelled.scan_status, "cancelled");
  EXPECT_EQ(cancelled.scan_error, "stopped");

  using namespace std::chrono;
  // The latest date among the library's folders is 1 May against 1 April, and the folder holding
  // it still counts although its status is now "error".
  const auto latest = LibraryDirRepository::find_last_scan_at(*pool_, 1).value();
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, sys_days{year{2026} / 5 / 1} + hours(12) + minutes(34) + seconds(56));

  // The dates are stored as text, and "yesterday" sorts after anything that starts with "2026", so
  // the maximum picks it and decoding fails instead of falling back to the other folder.
  exec(*pool_, "UPDATE library_dirs SET last_scan_at = 'yesterday' WHERE id = '" + a.id + "'");
  auto bad = LibraryDirRepository::find_last_scan_at(*pool_, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "error occurred while decoding column \"MAX(last_scan_at)\": not a date-time: \"yesterday\"");
}

TEST_F(LibraryDirRepositoryTest, DeletingAFolderDeletesItsFilesAndTracks) {
  const LibraryDir a = add(1, "/m/a"), b = add(1, "/m/b");
  exec(*pool_,
       "INSERT INTO library_files (id, library_id, library_dir_id, path, filename) VALUES "
       "('f1', 1, '" + a.id + "', '/m/a/1', '1'), ('f2', 1, '" + b.id + "', '/m/b/2', '2');"
       "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) VALUES "
       "('t1', 1, 'f1', 'x', 'x'), ('t2', 1, 'f2', 'y', 'y');"
       "INSERT INTO library_cache (path) VALUES ('/m/a/1')");
  // Removing the folder takes f1 and its track t1 along, while f2 and t2 under the other folder
  // stay. The cache entry for "/m/a/1" stays too, as the cache is keyed by path and not tied to a
  // folder.
  ASSERT_TRUE(LibraryDirRepository::delete_by_id(*pool_, a.id));
  EXPECT_EQ(text_of(*pool_, "SELECT group_concat(id) FROM library_files"), "f2");
  EXPECT_EQ(text_of(*pool_, "SELECT group_concat(id) FROM library_tracks"), "t2");
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_cache"), "1");
  // Two tracks were added and one is left, so the library's stored counter must come down with the
  // deletion.
  EXPECT_EQ(text_of(*pool_, "SELECT total_tracks FROM library WHERE id = 1"), "1");
  // Deleting an unknown id removes nothing and counts as success.
  EXPECT_TRUE(LibraryDirRepository::delete_by_id(*pool_, "no-such-id"));
}

TEST_F(LibraryDirRepositoryTest, JsonHasTheSixteenKeysInOrder) {
  LibraryDir d = add(1, "/m/a", "a");
  // The two dates use different stored forms, a plain one with a space and one with milliseconds
  // and an offset. Both must come out with "T" and "Z", the second keeping its .250.
  exec(*pool_, "UPDATE library_dirs SET created_at = '2026-05-01 12:34:56', updated_at = '2026-05-01T12:34:56.250+00:00'");
  // Read again because the object from the insert still carries the original dates.
  d = *LibraryDirRepository::find_by_library_and_path(*pool_, 1, "/m/a").value();
  const kal::platform::json::Json j = d;
  EXPECT_EQ(j.dump(), "{\"id\":\"" + d.id +
                          "\",\"library_id\":1,\"path\":\"/m/a\",\"name\":\"a\",\"is_recursive\":true,"
                          "\"is_active\":true,\"watch_enabled\":true,\"include_patterns\":null,"
                          "\"exclude_patterns\":null,\"total_files\":0,\"total_size\":0,\"last_scan_at\":null,"
                          "\"scan_status\":\"pending\",\"scan_error\":null,\"created_at\":\"2026-05-01T12:34:56Z\","
                          "\"updated_at\":\"2026-05-01T12:34:56.250Z\"}");
}

}  // namespace
