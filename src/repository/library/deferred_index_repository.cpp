#include "repository/library/deferred_index_repository.hpp"

#include <utility>

#include "platform/db/index_hints.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// The track rows' indexes but the narrow keys the import's own reads and
// every page's joins use (library, cache entry, library and artist, album),
// and the indexes of the links, cache entries and files whose keys are
// scattered per file (a track's id, an artist, a title, a genre, a path)
// or that no statement looks rows up by (the entries' artist and album
// texts, the files' hash): each costs a page of every commit.
constexpr std::string_view deferrable_sql =
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
    "AND sql NOT LIKE 'CREATE UNIQUE%' AND ("
    "(tbl_name = 'library_tracks' AND name NOT IN ('idx_lt_library_id', 'idx_lt_cache_id', 'idx_lt_album_id', "
    "'idx_lt_library_artist')) "
    "OR name IN ('idx_lta_library_track', 'idx_lta_artist_credits', 'idx_lta_artist', 'idx_library_title', "
    "'idx_lc_genre', 'idx_lf_path', 'idx_library_artist', 'idx_library_album', 'idx_library_files_hash')) "
    "ORDER BY name";

db::DbResult<std::pair<std::string, std::string>> name_and_sql(const db::Row& row) {
  std::pair<std::string, std::string> out;
  if (auto r = db::decode(row, 0, out.first); !r) return db::fail(std::move(r.error()));
  if (auto r = db::decode(row, 1, out.second); !r) return db::fail(std::move(r.error()));
  return out;
}

// An index name as an SQL identifier.
std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

db::DbResult<bool> DeferredIndexRepository::worth_deferring(db::Pool& pool, std::int64_t library_id,
                                                            std::uint64_t files) {
  auto mine = db::Query("SELECT EXISTS (SELECT 1 FROM library_tracks WHERE library_id = ?)")
                  .bind(library_id)
                  .fetch_one<std::int64_t>(pool);
  if (!mine) return db::fail(std::move(mine.error()));
  if (*mine != 0) return false;
  auto all = db::Query("SELECT COUNT(*) FROM library_tracks").fetch_one<std::int64_t>(pool);
  if (!all) return db::fail(std::move(all.error()));
  return static_cast<std::uint64_t>(*all) < files;
}

db::DbResult<std::vector<std::string>> DeferredIndexRepository::defer_track_indexes(db::Pool& pool) {
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  auto found = db::Query(deferrable_sql).fetch_all<std::pair<std::string, std::string>>(*tx, name_and_sql);
  if (!found) return db::fail(std::move(found.error()));
  std::vector<std::string> names;
  for (const auto& [name, sql] : *found) names.push_back(name);
  if (names.empty()) return names;
  db::mark_indexes_absent(names);
  const auto undo = [&] {
    for (const auto& name : names) db::mark_index_present(name);
  };
  for (const auto& [name, sql] : *found) {
    auto kept = db::Query("INSERT OR REPLACE INTO library_deferred_indexes (name, sql) VALUES (?, ?)")
                    .bind(name)
                    .bind(sql)
                    .run(*tx);
    auto dropped = kept ? tx->connection().execute_script("DROP INDEX " + sql_identifier(name)) : kept;
    if (!dropped) {
      undo();
      return db::fail(std::move(dropped.error()));
    }
  }
  if (auto c = tx->commit(); !c) {
    undo();
    return db::fail(std::move(c.error()));
  }
  return names;
}

db::DbResult<std::size_t> DeferredIndexRepository::restore_deferred_indexes(db::Pool& pool) {
  // A database migrated only part of the way (a test's) has no such table.
  auto table = db::Query("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                         "'library_deferred_indexes')")
                   .fetch_one<std::int64_t>(pool);
  if (!table) return db::fail(std::move(table.error()));
  if (*table == 0) return std::size_t{0};
  auto stored = db::Query("SELECT name, sql FROM library_deferred_indexes ORDER BY rowid")
                    .fetch_all<std::pair<std::string, std::string>>(pool, name_and_sql);
  if (!stored) return db::fail(std::move(stored.error()));
  for (const auto& [name, sql] : *stored) {
    auto tx = db::Transaction::begin_write(pool);
    if (!tx) return db::fail(std::move(tx.error()));
    auto present = db::Query("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?)")
                       .bind(name)
                       .fetch_one<std::int64_t>(*tx);
    if (!present) return db::fail(std::move(present.error()));
    if (*present == 0)
      if (auto r = tx->connection().execute_script(sql); !r) return db::fail(std::move(r.error()));
    if (auto r = db::Query("DELETE FROM library_deferred_indexes WHERE name = ?").bind(name).run(*tx); !r)
      return db::fail(std::move(r.error()));
    if (auto c = tx->commit(); !c) return db::fail(std::move(c.error()));
    db::mark_index_present(name);
  }
  return stored->size();
}

}  // namespace kal::repository::library
