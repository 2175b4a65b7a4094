/*
 * Rewrites the stored paths of a moved root with one prefix update per entry of the column table,
 * all inside a single write transaction. The roots are trimmed first, since the SQL adds its own
 * separator. An error returns before the commit, and the move is announced to the rest of the
 * program only after it.
 */
#include "service/library/relocate.hpp"

#include <array>
#include <fmt/format.h>
#include <string>

#include "helper/event/moved_paths.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"

namespace kal::service::library {

namespace db = platform::db;

namespace {

struct Column {
  std::string_view table;
  std::string_view column;
};

// In this order; the user's own lists skip a row whose new path collides.
constexpr std::array<Column, 7> columns{{{"library_dirs", "path"},
                                         {"library_files", "path"},
                                         {"library_cache", "path"},
                                         {"library_albums", "album_dir"},
                                         {"queue_tracks", "path"},
                                         {"recent_files", "path"},
                                         {"track_liked", "path"}}};

// A skipped row keeps its old path. In the other tables a collision fails the statement and ends
// the whole relocation.
bool ignores_collisions(std::string_view table) {
  return table == "queue_tracks" || table == "recent_files" || table == "track_liked";
}

std::string_view trim_slashes(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return root;
}

}  // namespace

Result<std::uint64_t> relocate_prefix(db::Pool& pool, std::string_view old_root, std::string_view new_root) {
  const std::string_view old_prefix = trim_slashes(old_root);
  const std::string_view new_prefix = trim_slashes(new_root);
  if (old_prefix.empty()) return fail(std::string("ancien_dossier_invalide"));

  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return fail("transaction : " + tx.error().text());
  std::uint64_t moved = 0;
  for (const auto& [table, column] : columns) {
    // With "/music" moved to "/mnt/a", "/music/x.flac" keeps its tail "/x.flac" and becomes
    // "/mnt/a/x.flac". The comparison includes the slash, so "/music2/x.flac" is untouched. ?1 and
    // ?2 are the trimmed old and new roots.
    const std::string sql = fmt::format(
        "UPDATE {} {} SET {} = ?2 || substr({}, length(?1) + 1) WHERE {} = ?1 OR substr({}, 1, length(?1) + 1) = ?1 "
        "|| '/'",
        ignores_collisions(table) ? "OR IGNORE" : "", table, column, column, column, column);
    auto done = db::Query(sql).bind(old_prefix).bind(new_prefix).execute(*tx);
    if (!done) return fail(fmt::format("{}.{} : {}", table, column, done.error().text()));
    if (table == "library_files") moved = done->rows_affected;
  }
  if (auto c = tx->commit(); !c) return fail("validation : " + c.error().text());
  helper::event::moved_paths::tell({{}, {{std::string(old_prefix), std::string(new_prefix)}}});
  return moved;
}

}  // namespace kal::service::library
