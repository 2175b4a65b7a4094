/*
 * Looks up which paths the database holds and renames one path across the tables that store it.
 * Paths go to SQL exactly as given, with no normalising, and the first database error ends either
 * call, known then returning no partial set.
 */
#include "repository/library/track_path_repository.hpp"

#include <algorithm>

#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// Each path is bound twice, so a full chunk carries 1000 parameters; 1200 paths run as 500, 500
// and 200.
constexpr std::size_t known_chunk = 500;

// Cuts at the last separator of either kind: C:\Music\a.flac gives a.flac, a path without
// separator comes back whole, and one ending in a separator gives an empty name. The result is a
// view into path.
std::string_view file_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

db::DbResult<std::unordered_set<std::string>> TrackPathRepository::known(db::Executor ex,
                                                                        const std::vector<std::string>& paths) {
  std::unordered_set<std::string> out;
  for (std::size_t begin = 0; begin < paths.size(); begin += known_chunk) {
    const auto n = std::min(known_chunk, paths.size() - begin);
    std::string marks;
    for (std::size_t i = 0; i < n; ++i) marks += i == 0 ? "?" : ",?";
    db::Query q("SELECT path FROM library_cache WHERE path IN (" + marks +
                ") UNION SELECT path FROM recent_files WHERE path IN (" + marks + ")");
    for (int list = 0; list < 2; ++list)
      for (std::size_t i = 0; i < n; ++i) q.bind(paths[begin + i]);
    auto rows = q.fetch_all<std::string>(ex);
    if (!rows) return fail(std::move(rows.error()));
    for (auto& p : *rows) out.insert(std::move(p));
  }
  return out;
}

// An early return leaves the updates already made pending in tx, so the caller must roll back on
// error or the tables will disagree on the path.
db::DbResult<void> TrackPathRepository::repoint(db::Transaction& tx, std::string_view old_path,
                                                std::string_view new_path) {
  db::Executor ex(tx);
  if (auto r = db::Query("UPDATE library_files SET path = ?, filename = ? WHERE path = ?")
                   .bind(new_path)
                   .bind(file_name(new_path))
                   .bind(old_path)
                   .execute(ex);
      !r)
    return fail(std::move(r.error()));
  for (const auto* sql : {"UPDATE library_cache SET path = ? WHERE path = ?",
                          "UPDATE recent_files SET path = ? WHERE path = ?",
                          "UPDATE track_liked SET path = ? WHERE path = ?",
                          "UPDATE queue_tracks SET path = ? WHERE path = ?"}) {
    if (auto r = db::Query(sql).bind(new_path).bind(old_path).execute(ex); !r) return fail(std::move(r.error()));
  }
  return {};
}

}  // namespace kal::repository::library
