/*
 * Collects cover images for playlists, tracks, likes and recent plays, along with the list of
 * playlists for the sidebar. The statements share one cover expression and its joins, so they
 * agree on which image stands for a track: the album's cover, else the cached thumbnail. The
 * strings at namespace scope are built in order of definition, so those two must stay above the
 * statements that use them.
 */
#include "repository/playlist/cover_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::playlist {

namespace db = platform::db;

namespace {

// A track's cover, over the aliases lt, la and lc.
const std::string cover = "COALESCE(NULLIF(la.cover_url, ''), lc.thumbnail_path)";
// LEFT joins keep a track that has no album or no cache entry; its cover is then NULL if the other
// source has none, and each statement filters that out itself.
const std::string cover_joins =
    " LEFT JOIN library_albums la ON la.id = lt.library_album_id"
    " LEFT JOIN library_cache lc ON lc.id = lt.cache_id";

// Rules come back NULL for a playlist that is not smart. The text ends inside its WHERE clause so
// that source_filter can be appended, and the alias p is the one passed to it.
constexpr std::string_view playlists_sql =
    "SELECT id, CASE WHEN is_smart = 1 THEN rules END FROM playlists p WHERE profil_id = ? AND is_mix = 0";

// The limit is taken over the items first, so that items without a cover
// still count among the 200.
const std::string playlist_sql =
    "SELECT cover FROM (SELECT " + cover +
    " AS cover, pi.sort_index AS sort_index, pi.id AS item_id FROM playlist_items pi"
    " JOIN library_tracks lt ON lt.id = pi.library_track_id" +
    cover_joins +
    " WHERE pi.playlist_id = ? ORDER BY pi.sort_index, pi.id LIMIT 200)"
    " WHERE cover IS NOT NULL ORDER BY sort_index, item_id";

// Left open after the parenthesis: of_tracks adds one mark per id and closes the list.
const std::string tracks_sql =
    "SELECT lt.id, " + cover + " FROM library_tracks lt" + cover_joins + " WHERE lt.id IN (";

// The likes or plays of `table` (alias `alias`) whose path is a library file.
std::string played_sql(std::string_view table, std::string_view alias) {
  // The inner joins drop entries whose path has no library file or no track. Entries without a
  // cover are removed before the callers' LIMIT, so here, unlike in playlist_sql, they do not use
  // up the 200.
  const std::string a(alias);
  return "SELECT " + cover + " FROM " + std::string(table) + " " + a +
         " JOIN library_files lf ON lf.path = " + a + ".path JOIN library_tracks lt ON lt.file_id = lf.id" +
         cover_joins + " WHERE " + a + ".profil_id = ? AND " + cover + " IS NOT NULL";
}

// Binds a single value, so the statement must hold exactly one parameter: the playlist's id or the
// profile's.
db::DbResult<std::vector<std::string>> covers(const std::string& sql, std::int64_t id, db::Executor ex) {
  return db::Query(sql).bind(id).fetch_all<std::string>(ex);
}

}  // namespace

// The result starts with AND, so it must follow an existing WHERE condition and come before any
// ORDER BY. Given p and 3 it returns " AND p.source_id = 3", whether or not that server is
// enabled; 0 selects source 0 alone, which differs from no value.
std::string cover_repository::source_filter(std::string_view alias, std::optional<std::int64_t> source_id) {
  std::string out = " AND ";
  if (source_id) {
    out.append(alias).append(".source_id = ").append(std::to_string(*source_id));
    return out;
  }
  // The parentheses keep the OR within the condition; without them, rows of enabled servers would
  // match for other profiles too.
  out.append("(").append(alias).append(".source_id = 0 OR ").append(alias);
  out.append(".source_id IN (SELECT id FROM media_servers WHERE enabled = 1))");
  return out;
}

db::DbResult<std::vector<SidebarPlaylist>> CoverRepository::sidebar_playlists(
    db::Executor ex, std::int64_t profil_id, std::optional<std::int64_t> source_id) {
  const std::string sql = std::string(playlists_sql) + cover_repository::source_filter("p", source_id);
  return db::Query(sql).bind(profil_id).fetch_all<SidebarPlaylist>(
      ex, [](const db::Row& row) -> db::DbResult<SidebarPlaylist> {
        SidebarPlaylist p;
        if (auto r = db::decode(row, 0, p.id); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 1, p.rules); !r) return db::fail(std::move(r.error()));
        return p;
      });
}

db::DbResult<std::vector<std::string>> CoverRepository::of_playlist(db::Executor ex,
                                                                    std::int64_t playlist_id) {
  return covers(playlist_sql, playlist_id, ex);
}

db::DbResult<std::vector<TrackCover>> CoverRepository::of_tracks(db::Executor ex,
                                                                 std::span<const std::string> ids) {
  if (ids.empty()) return std::vector<TrackCover>{};
  std::string sql = tracks_sql;
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
  // An id without track or cover is absent from the result and no order is set, so callers must
  // match on library_track_id, not on position.
  sql += ") AND " + cover + " IS NOT NULL";
  db::Query query(sql);
  for (const auto& id : ids) query.bind(id);
  return query.fetch_all<TrackCover>(ex, [](const db::Row& row) -> db::DbResult<TrackCover> {
    TrackCover c;
    if (auto r = db::decode(row, 0, c.library_track_id); !r) return db::fail(std::move(r.error()));
    if (auto r = db::decode(row, 1, c.cover); !r) return db::fail(std::move(r.error()));
    return c;
  });
}

db::DbResult<std::vector<std::string>> CoverRepository::of_liked(db::Executor ex, std::int64_t profil_id,
                                                                 std::optional<std::int64_t> source_id) {
  // Built once, on the first call; only the source filter varies, so it is appended each time.
  // Several liked tracks of one album repeat its cover among the 200.
  static const std::string liked = played_sql("track_liked", "tl");
  return covers(
      liked + cover_repository::source_filter("tl", source_id) + " ORDER BY tl.created_at DESC LIMIT 200",
      profil_id, ex);
}

db::DbResult<std::vector<std::string>> CoverRepository::of_recent(db::Executor ex, std::int64_t profil_id,
                                                                  std::optional<std::int64_t> source_id) {
  static const std::string recent = played_sql("recent_files", "rf");
  return covers(recent + cover_repository::source_filter("rf", source_id) +
                    " ORDER BY rf.last_played_at DESC LIMIT 200",
                profil_id, ex);
}

}  // namespace kal::repository::playlist
