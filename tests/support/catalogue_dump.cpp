/*
 * Turns database rows into lines that stay equal from run to run, so two catalogues can be
 * compared as text. The Normaliser loads its id-to-key maps once, when it is built, so the rows
 * must be in place by then; dump_catalogue builds it first and passes each cell it prints through
 * cell_text and Normaliser::cell. Uuids are recognised by their shape anywhere in a text, cache
 * ids by the column they stand in.
 */
#include "support/catalogue_dump.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::test {
namespace {

namespace db = platform::db;
namespace fs = std::filesystem;

std::string cell_text(const db::Row& row, int i) {
  if (row.is_null(i)) return "NULL";
  switch (sqlite3_column_type(row.statement(), i)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(row.statement(), i));
    case SQLITE_FLOAT: {
      std::ostringstream s;
      // Seventeen significant digits are enough to tell any two different doubles apart, so a
      // small change in a total shows up in the dump.
      s.precision(17);
      s << sqlite3_column_double(row.statement(), i);
      return s.str();
    }
    case SQLITE_BLOB:
      // Blobs show their length alone; two blobs of equal size look the same here.
      return "blob:" + std::to_string(sqlite3_column_bytes(row.statement(), i));
    default:
      return "'" + row.get<std::string>(i).value() + "'";
  }
}

std::vector<std::pair<std::string, std::string>> pairs(db::Pool& pool, const std::string& sql) {
  return db::Query(sql)
      .fetch_all<std::pair<std::string, std::string>>(
          pool,
          [](const db::Row& r) -> db::DbResult<std::pair<std::string, std::string>> {
            return std::pair{r.get<std::string>(0).value(), r.get<std::string>(1).value()};
          })
      .value();
}

// Whether a '-' follows eight hex digits (a uuid) or four digits (a date):
// the cells the expressions below can change.
bool may_hold_id_or_date(const std::string& text) {
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
    // In "2026-01-01" the first '-' follows four digits, which is enough; "Hip-Hop" fails both
    // tests at its only '-' and so skips the three regex passes.
    if (at >= 4 && std::all_of(text.begin() + static_cast<long>(at) - 4, text.begin() + static_cast<long>(at),
                               [](char c) { return c >= '0' && c <= '9'; }))
      return true;
    if (at >= 8 &&
        std::all_of(text.begin() + static_cast<long>(at) - 8, text.begin() + static_cast<long>(at), is_hex))
      return true;
  }
  return false;
}

}  // namespace

Normaliser::Normaliser(db::Pool& pool, const fs::path& tmp) : tmp_(tmp.string()) {
  // Each query gives an id and a key built from paths or normalised names, which do not change
  // when the random ids do. Tracks borrow the path of their file, and library artists the name of
  // their artist.
  const char* keys[] = {
      "SELECT id, 'file:' || path FROM library_files",
      "SELECT id, 'dir:' || path FROM library_dirs",
      "SELECT id, 'artist:' || name_normalized FROM artists",
      "SELECT la.id, 'library-artist:' || a.name_normalized FROM library_artists la JOIN artists a ON a.id = "
      "la.artist_id",
      "SELECT id, 'album:' || title_normalized || '|' || COALESCE(album_dir, '') FROM library_albums",
      "SELECT t.id, 'track:' || f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id",
      "SELECT CAST(id AS TEXT), 'cache:' || path FROM library_cache",
  };
  for (const char* sql : keys)
    for (auto& [id, key] : pairs(pool, sql)) (key.starts_with("cache:") ? cache_ : ids_)[id] = key;
}

std::string Normaliser::cell(const std::string& column, std::string text) const {
  // Cache ids are small integers, so a bare "12" could as well be a year or a count. They are
  // replaced only in these two columns, and a NULL or an id without a cache row passes on
  // unchanged.
  if (column == "cache_id" || column == "library_cache_id") {
    if (auto it = cache_.find(text); it != cache_.end()) return text_of("<" + it->second + ">");
  }
  return text_of(std::move(text));
}

std::string Normaliser::text_of(std::string text) const {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  static const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(\+00:00|Z))");
  static const std::regex plain(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  std::string out;
  // Every pattern below needs four digits or eight hex digits before a '-', so a text that fails
  // the quick test cannot match any of them.
  if (!may_hold_id_or_date(text)) {
    out = std::move(text);
  } else {
    auto begin = std::sregex_iterator(text.begin(), text.end(), uuid);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      out += text.substr(last, static_cast<std::size_t>(it->position()) - last);
      const auto found = ids_.find(it->str());
      // An id outside the key tables gets a fixed mark, so its random digits do not reach the
      // dump.
      out += found == ids_.end() ? "<unknown id>" : "<" + found->second + ">";
      last = static_cast<std::size_t>(it->position() + it->length());
    }
    out += text.substr(last);
    out = std::regex_replace(out, rfc3339, "<rfc3339>");
    out = std::regex_replace(out, plain, "<sqlite time>");
  }
  // Done last, because the keys put in for ids hold paths themselves, and those may lie under the
  // temporary folder too.
  for (std::size_t at; (at = out.find(tmp_)) != std::string::npos;) out.replace(at, tmp_.size(), "<tmp>");
  return out;
}

std::string dump_catalogue(db::Pool& pool, const fs::path& tmp, const fs::path& covers) {
  const Normaliser norm(pool, tmp);
  std::string out;
  const auto tables = db::Query(
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                          "AND name <> '_kal_migrations' ORDER BY name")
                          .fetch_all<std::string>(pool)
                          .value();
  for (const auto& table : tables) {
    auto rows = db::Query("SELECT * FROM \"" + table + "\"")
                    .fetch_all<std::string>(pool,
                                            [&](const db::Row& r) -> db::DbResult<std::string> {
                                              std::string line;
                                              for (int i = 0; i < r.column_count(); ++i) {
                                                const std::string column(r.column_name(i));
                                                // Rows of this table take their id from a random default.
                                                if (table == "library_track_artists" && column == "id")
                                                  continue;
                                                if (!line.empty()) line += " | ";
                                                line += column + "=" + norm.cell(column, cell_text(r, i));
                                              }
                                              return line;
                                            })
                    .value();
    // A table without rows leaves no line at all, not even its name.
    if (rows.empty()) continue;
    // Sorted after the ids are replaced: the query asks for no order, and sorting on raw random
    // ids would shuffle the rows between runs.
    std::sort(rows.begin(), rows.end());
    out += "table " + table + " (" + std::to_string(rows.size()) + ")\n";
    for (const auto& r : rows) out += "  " + r + "\n";
  }
  std::vector<std::string> files;
  // Covers are listed by relative path and size, without their content; a missing folder gives
  // "covers (0)".
  if (fs::exists(covers))
    for (const auto& e : fs::recursive_directory_iterator(covers))
      if (e.is_regular_file())
        files.push_back(fs::relative(e.path(), covers).string() + " " + std::to_string(e.file_size()));
  std::sort(files.begin(), files.end());
  out += "covers (" + std::to_string(files.size()) + ")\n";
  for (const auto& f : files) out += "  " + f + "\n";
  return out;
}

}  // namespace kal::test
