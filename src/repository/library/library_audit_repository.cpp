/*
 * Lists the available files of one library that have a cache row, each with its path, extension
 * and cached tags. One statement is read row by row: the first row turns the column names into
 * positions, and every row is then decoded by position into an AuditRow. The join is an inner one,
 * so a file with no cache row through either link is left out.
 */
#include "repository/library/library_audit_repository.hpp"

#include <array>
#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// The import links a file's cache row through its track (library_files.cache_id
// stays NULL), so the file's own link is read first and the track's after it.
constexpr std::string_view scan_sql =
    "SELECT lf.path AS path, lower(COALESCE(lf.extension, '')) AS extension, lc.title AS title, "
    "lc.artist AS artist, lc.album AS album, lc.album_artist AS album_artist, lc.year AS year, "
    "lc.track_number AS track_number, lc.disc_number AS disc_number, lc.duration AS duration, "
    "lc.thumbnail_path AS thumbnail_path\n"
    "FROM library_files lf\n"
    "JOIN library_cache lc ON lc.id = COALESCE(lf.cache_id, (SELECT lt.cache_id FROM library_tracks lt "
    "WHERE lt.library_id = lf.library_id AND lt.file_id = lf.id))\n"
    "WHERE lf.library_id = ? AND lf.is_available = 1";

// In the order of the field calls in scan, which pair with these names by position alone: a name
// moved here without its call would put, say, the artist in the title.
constexpr std::array<std::string_view, 11> columns = {
    "path", "extension",    "title",       "artist",   "album",         "album_artist",
    "year", "track_number", "disc_number", "duration", "thumbnail_path"};

}  // namespace

db::DbResult<std::vector<AuditRow>> LibraryAuditRepository::scan(db::Executor ex, std::int64_t library_id) {
  std::vector<AuditRow> out;
  std::array<int, columns.size()> at{};
  // Kept outside the row callback so that the positions last from row to row; with no rows nothing
  // is looked up and the result is an empty vector.
  bool resolved = false;
  auto r =
      db::Query(scan_sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
        // Columns are found by name once, on the first row.
        if (!resolved) {
          for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto index = row.find(columns[i]);
            if (!index) return db::fail(db::Row::missing_column(columns[i]));
            at[i] = *index;
          }
          resolved = true;
        }
        AuditRow a;
        db::DbResult<void> status;
        std::size_t i = 0;
        // The nth call reads the nth column: a.year is the seventh, so i is 6 and at[6] is the
        // position of "year". After a failure the later calls decode nothing, so status keeps the
        // first error.
        auto field = [&](auto& value) {
          if (status) status = db::decode(row, at[i], value);
          ++i;
        };
        field(a.path);
        field(a.extension);
        field(a.title);
        field(a.artist);
        field(a.album);
        field(a.album_artist);
        field(a.year);
        field(a.track_number);
        field(a.disc_number);
        field(a.duration);
        field(a.thumbnail_path);
        if (!status) return db::fail(std::move(status.error()));
        out.push_back(std::move(a));
        return db::Step::Next;
      });
  // Rows already decoded are dropped on an error: the caller gets the whole list or none of it.
  if (!r) return db::fail(std::move(r.error()));
  return out;
}

}  // namespace kal::repository::library
