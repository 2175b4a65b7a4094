/*
 * Keeps media-server accounts and removes the rows tied to them, by binding arguments to fixed SQL
 * and mapping rows back to values. The single-statement calls run on the caller's executor, so
 * they can join a transaction already open there; set_pin_playlists and delete_ take the pool
 * because they open their own write transactions. Account reads share one column list and one row
 * mapper. Removal finds an account's rows by its id where a table carries it, and by the text of
 * path_prefix where only the track path tells.
 */
#include "repository/server/server_repository.hpp"

#include <array>
#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/search_support.hpp"

namespace kal::repository::server {

namespace db = platform::db;
using entity::server::ServerLibrary;
using entity::server::ServerView;

namespace {

// Built from ServerRepository::columns so that both account queries select what view_from_row
// reads. The id breaks ties between names equal without case, which keeps the order stable from
// call to call.
const std::string find_by_profile_sql =
    std::string("SELECT ") + std::string(ServerRepository::columns) +
    " FROM media_servers WHERE profil_id = ? ORDER BY name COLLATE NOCASE, id";
const std::string find_one_sql =
    std::string("SELECT ") + std::string(ServerRepository::columns) + " FROM media_servers WHERE id = ?";
constexpr std::string_view profile_of_sql = "SELECT profil_id FROM media_servers WHERE id = ?";
constexpr std::string_view profile_and_username_sql =
    "SELECT profil_id, username FROM media_servers WHERE id = ?";
constexpr std::string_view libraries_sql =
    "SELECT id, name, remote_folder_id, total_tracks FROM library WHERE server_id = ? ORDER BY position, id";

// These match one exact path, unlike the prefix statements further down, and they include
// track_liked. Each takes the path as its single parameter, which lets purge_paths run them in one
// loop.
constexpr std::array<std::string_view, 4> purge_sql = {
    "DELETE FROM queue_tracks WHERE path = ?",
    "DELETE FROM track_liked WHERE path = ?",
    "DELETE FROM offline_tracks WHERE path = ?",
    "DELETE FROM library_cache WHERE path = ?",
};

// The conflict target needs a unique index on (profil_id, url, username). The update branch leaves
// name out, so adding a known account under a new name keeps the old one. RETURNING id answers on
// both branches, since DO UPDATE always touches a row where DO NOTHING would return none.
constexpr std::string_view upsert_sql =
    "INSERT INTO media_servers (profil_id, name, url, username, kind, server_type, server_version, "
    "open_subsonic, extensions, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(profil_id, url, username) DO UPDATE SET kind = excluded.kind, device_id = excluded.device_id, "
    "server_type = excluded.server_type, server_version = excluded.server_version, "
    "open_subsonic = excluded.open_subsonic, extensions = excluded.extensions, enabled = 1 RETURNING id";
// kal_lower is not an SQLite built-in, so the connection must have it registered before this
// statement can be prepared.
constexpr std::string_view library_names_sql = "SELECT kal_lower(name) FROM library WHERE profil_id = ?";
constexpr std::string_view bind_library_sql = "UPDATE library SET server_id = ?, remote_folder_id = ? WHERE id = ?";
constexpr std::string_view set_device_id_sql = "UPDATE media_servers SET device_id = ? WHERE id = ?";
constexpr std::string_view set_url_sql = "UPDATE media_servers SET url = ? WHERE id = ?";
constexpr std::string_view set_enabled_sql = "UPDATE media_servers SET enabled = ? WHERE id = ?";
constexpr std::string_view rename_sql = "UPDATE media_servers SET name = ? WHERE id = ?";
constexpr std::string_view set_transcode_sql =
    "UPDATE media_servers SET transcode_format = ?, transcode_bitrate = ? WHERE id = ?";
// Both statements take the flag first and an account id second, so one loop can bind them alike. A
// statement added here must keep that parameter order.
constexpr std::array<std::string_view, 2> pin_sql = {
    "UPDATE media_servers SET pin_playlists = ? WHERE id = ?",
    "UPDATE playlists SET pinned = ? WHERE server_id = ?",
};

// The account's rows, in deletion order; the prefix purge comes between
// these and the account row.
constexpr std::array<std::string_view, 5> delete_sql = {
    "UPDATE playlists SET library_id = NULL WHERE library_id IN (SELECT id FROM library WHERE server_id = ?)",
    "DELETE FROM library WHERE server_id = ?",
    "DELETE FROM track_liked WHERE source_id = ?",
    "DELETE FROM recent_files WHERE source_id = ?",
    "DELETE FROM playlists WHERE source_id = ?",
};
constexpr std::string_view delete_account_sql = "DELETE FROM media_servers WHERE id = ?";
constexpr std::string_view delete_likes_sql = "DELETE FROM track_liked WHERE source_id = ?";
constexpr std::string_view count_files_sql =
    "SELECT count(*) FROM library_files WHERE library_id IN (SELECT id FROM library WHERE server_id = ?)";
// The first files of the account's libraries; the first cache rows under a prefix.
constexpr std::string_view batch_files_sql =
    "DELETE FROM library_files WHERE id IN (SELECT id FROM library_files WHERE library_id IN "
    "(SELECT id FROM library WHERE server_id = ?) LIMIT ?)";
// The C++ literal '\\' reaches SQLite as a single backslash, the escape character named for the
// bound pattern. Without the ESCAPE clause SQLite would treat a backslash in a pattern as an
// ordinary character.
constexpr std::string_view count_cache_sql = "SELECT count(*) FROM library_cache WHERE path LIKE ? ESCAPE '\\'";
constexpr std::string_view batch_cache_sql =
    "DELETE FROM library_cache WHERE id IN (SELECT id FROM library_cache WHERE path LIKE ? ESCAPE '\\' LIMIT ?)";

// track_liked is absent here: delete_ removes an account's likes by source_id instead. A caller
// using purge_prefix alone therefore leaves likes in place.
constexpr std::array<std::string_view, 3> purge_prefix_sql = {
    "DELETE FROM queue_tracks WHERE path LIKE ? ESCAPE '\\'",
    "DELETE FROM offline_tracks WHERE path LIKE ? ESCAPE '\\'",
    "DELETE FROM library_cache WHERE path LIKE ? ESCAPE '\\'",
};

// Reads by column name, so every name used here must appear in ServerRepository::columns. A new
// ServerView field needs both the column there and a read here.
db::DbResult<ServerView> view_from_row(const db::Row& row) {
  ServerView v;
  db::RowReader r(row);
  r("id", v.id)("kind", v.kind)("name", v.name)("url", v.url)("username", v.username)("enabled", v.enabled);
  r("server_type", v.server_type)("server_version", v.server_version)("open_subsonic", v.open_subsonic);
  r("extensions", v.extensions)("transcode_format", v.transcode_format);
  r("transcode_bitrate", v.transcode_bitrate)("pin_playlists", v.pin_playlists)("device_id", v.device_id);
  r("last_sync_at", v.last_sync_at)("created_at", v.created_at);
  // One check after the whole chain covers all the fields, so a half-filled view is never returned
  // as a success.
  if (!r) return db::fail(r.error());
  return v;
}

}  // namespace

std::string path_prefix(std::int64_t id) {
  return "remote://" + std::to_string(id) + "/";
}

db::DbResult<std::vector<ServerView>> ServerRepository::find_by_profile(db::Executor ex,
                                                                        std::int64_t profil_id) {
  return db::Query(find_by_profile_sql).bind(profil_id).fetch_all<ServerView>(ex, view_from_row);
}

db::DbResult<std::optional<ServerView>> ServerRepository::find_one(db::Executor ex, std::int64_t id) {
  return db::Query(find_one_sql).bind(id).fetch_optional<ServerView>(ex, view_from_row);
}

db::DbResult<std::optional<std::int64_t>> ServerRepository::profile_of(db::Executor ex, std::int64_t id) {
  return db::Query(profile_of_sql).bind(id).fetch_optional<std::int64_t>(ex);
}

db::DbResult<std::pair<std::int64_t, std::string>> ServerRepository::profile_and_username(db::Executor ex,
                                                                                          std::int64_t id) {
  // fetch_one makes a missing account an error here, where profile_of answers with an empty
  // optional.
  return db::Query(profile_and_username_sql)
      .bind(id)
      .fetch_one<std::pair<std::int64_t, std::string>>(
          ex, [](const db::Row& row) -> db::DbResult<std::pair<std::int64_t, std::string>> {
            std::pair<std::int64_t, std::string> owner;
            db::RowReader r(row);
            r("profil_id", owner.first)("username", owner.second);
            if (!r) return db::fail(r.error());
            return owner;
          });
}

db::DbResult<std::vector<ServerLibrary>> ServerRepository::libraries(db::Executor ex, std::int64_t id) {
  return db::Query(libraries_sql)
      .bind(id)
      .fetch_all<ServerLibrary>(ex, [](const db::Row& row) -> db::DbResult<ServerLibrary> {
        ServerLibrary l;
        db::RowReader r(row);
        r("id", l.id)("name", l.name)("remote_folder_id", l.remote_folder_id)("total_tracks", l.total_tracks);
        if (!r) return db::fail(r.error());
        return l;
      });
}

db::DbResult<void> ServerRepository::purge_paths(db::Executor ex, std::span<const std::string> paths) {
  for (const std::string& path : paths) {
    for (std::string_view sql : purge_sql) {
      if (auto r = db::Query(sql).bind(path).execute(ex); !r) return db::fail(std::move(r.error()));
    }
  }
  return {};
}

// The binds are positional and must follow the column list of upsert_sql; swapping two text fields
// would compile and store them in the wrong columns.
db::DbResult<std::int64_t> ServerRepository::upsert(db::Executor ex, const AccountRow& row) {
  return db::Query(upsert_sql)
      .bind(row.profil_id)
      .bind(row.name)
      .bind(row.url)
      .bind(row.username)
      .bind(row.kind)
      .bind(row.server_type)
      .bind(row.server_version)
      .bind(row.open_subsonic)
      .bind(row.extensions)
      .bind(row.device_id)
      .fetch_one<std::int64_t>(ex);
}

db::DbResult<std::vector<std::string>> ServerRepository::library_names_lower(db::Executor ex,
                                                                             std::int64_t profil_id) {
  return db::Query(library_names_sql).bind(profil_id).fetch_all<std::string>(ex);
}

// The bind order follows the SQL, not the argument list: the two new values come first and the
// library id, used in the WHERE clause, last.
db::DbResult<void> ServerRepository::bind_library(db::Executor ex, std::int64_t library_id, std::int64_t server_id,
                                                  std::string_view folder_id) {
  return db::Query(bind_library_sql).bind(server_id).bind(folder_id).bind(library_id).run(ex);
}

db::DbResult<void> ServerRepository::set_device_id(db::Executor ex, std::int64_t id, std::string_view device_id) {
  return db::Query(set_device_id_sql).bind(device_id).bind(id).run(ex);
}

// Moving an account to a url already held by the same profile and user name breaks the uniqueness
// the upsert relies on, so the database refuses the update.
db::DbResult<void> ServerRepository::set_url(db::Executor ex, std::int64_t id, std::string_view url) {
  return db::Query(set_url_sql).bind(url).bind(id).run(ex);
}

db::DbResult<void> ServerRepository::set_enabled(db::Executor ex, std::int64_t id, bool enabled) {
  return db::Query(set_enabled_sql).bind(enabled).bind(id).run(ex);
}

db::DbResult<void> ServerRepository::rename(db::Executor ex, std::int64_t id, std::string_view name) {
  return db::Query(rename_sql).bind(name).bind(id).run(ex);
}

// Both columns are written on every call, so an empty optional replaces the stored value instead
// of leaving it as it was.
db::DbResult<void> ServerRepository::set_transcode(db::Executor ex, std::int64_t id,
                                                   const std::optional<std::string>& format,
                                                   std::optional<std::int64_t> bitrate) {
  return db::Query(set_transcode_sql).bind(format).bind(bitrate).bind(id).run(ex);
}

db::DbResult<void> ServerRepository::set_pin_playlists(db::Pool& pool, std::int64_t id, bool pin) {
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    // Returning the failed result from the loop hands it to with_write_transaction, so a failure
    // on the playlists also undoes the account's flag.
    for (std::string_view sql : pin_sql)
      if (auto r = db::Query(sql).bind(pin).bind(id).run(tx); !r) return r;
    return {};
  });
}

db::DbResult<void> ServerRepository::delete_(db::Pool& pool, std::int64_t id) {
  // like_escaped makes wildcard characters in the prefix literal; the % added after it is the only
  // active one. Escaping the joined text instead would turn that % into a plain character and
  // match nothing under the prefix.
  const std::string pattern = library::like_escaped(path_prefix(id)) + "%";
  // Counted outside any transaction, as the number only picks the route and the rounds to run. The
  // final transaction does not depend on it being exact.
  auto files = db::Query(count_files_sql).bind(id).fetch_one<std::int64_t>(pool);
  if (!files) return db::fail(std::move(files.error()));
  // Strictly greater: 250 files still go in the single transaction, 251 take the batched route.
  if (*files > removal_batch) {
    // Each batch's transaction stays short: the files (their tracks with
    // them), then the cache rows under the prefix.
    const auto batches = [&](std::int64_t rows, std::string_view sql, const auto& key) -> db::DbResult<void> {
      // Rounds come from the count, not from rows actually deleted: 600 rows run with 600, 350 and
      // 100 left, so three transactions. The loop thus ends even if rows keep arriving, and a
      // count of 0 runs none.
      for (std::int64_t left = rows; left > 0; left -= removal_batch)
        if (auto r = db::with_write_transaction(
                pool, [&](db::Transaction& tx) { return db::Query(sql).bind(key).bind(removal_batch).run(tx); });
            !r)
          return r;
      return {};
    };
    // Its likes first: each cache row deleted later would scan them.
    if (auto r = db::with_write_transaction(
            pool, [&](db::Transaction& tx) { return db::Query(delete_likes_sql).bind(id).run(tx); });
        !r)
      return r;
    // The key is the account id for files and the LIKE pattern for cache rows, which is why the
    // lambda takes it as auto; each statement expects that key first and the row limit second.
    if (auto r = batches(*files, batch_files_sql, id); !r) return r;
    auto cached = db::Query(count_cache_sql).bind(pattern).fetch_one<std::int64_t>(pool);
    if (!cached) return db::fail(std::move(cached.error()));
    if (auto r = batches(*cached, batch_cache_sql, pattern); !r) return r;
  }
  // Runs on both routes and repeats the likes and cache deletions, which catches rows added since
  // the batches. Playlists are detached while the library rows still exist, because the subquery
  // finds them through server_id. The account row goes last, so any earlier failure keeps it and
  // the removal can be called again.
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    for (std::string_view sql : delete_sql)
      if (auto r = db::Query(sql).bind(id).run(tx); !r) return r;
    if (auto r = purge_prefix(tx, path_prefix(id)); !r) return r;
    return db::Query(delete_account_sql).bind(id).run(tx);
  });
}

// Taking a Transaction rather than an executor makes the three deletions stand or fall with the
// caller's other work. An empty prefix would become the pattern "%" and match every non-null path
// in these tables.
db::DbResult<void> ServerRepository::purge_prefix(db::Transaction& tx, std::string_view prefix) {
  const std::string pattern = library::like_escaped(prefix) + "%";
  for (std::string_view sql : purge_prefix_sql)
    if (auto r = db::Query(sql).bind(pattern).run(tx); !r) return r;
  return {};
}

}  // namespace kal::repository::server
