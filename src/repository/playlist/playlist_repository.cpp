/*
 * Reads and writes rows of the playlists table and turns them into Playlist or export rows. The
 * by-id and list reads count a plain playlist's items on the spot, while insert and update return
 * the stored track_count column. That stored count and the duration change here only through
 * recalculate_stats, so it has to run after items change for them to match. Statements are fixed
 * texts whose binds must follow the placeholders' order.
 */
#include "repository/playlist/playlist_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::playlist {

namespace db = platform::db;
using entity::playlist::Playlist;
using entity::playlist::PlaylistExportRow;

namespace {

// Built during static initialisation, since it joins text at run time. live_track_count is a
// constant, so its value is ready by then. That expression names playlists.id, so the table must
// stay unaliased in the FROM clause.
const std::string find_by_id_sql =
    "SELECT id, profil_id, library_id, name, description, color, icon, cover, " +
    std::string(live_track_count) +
    " AS track_count, duration, position, is_smart, is_mix, pinned, server_id, source_id, created_at, "
    "updated_at "
    "FROM playlists WHERE id = ?";

constexpr std::string_view insert_sql =
    "INSERT INTO playlists (profil_id, library_id, name, description, color, icon, cover, position, "
    "source_id) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id, profil_id, library_id, name, description, color, icon, "
    "cover, "
    "track_count, duration, position, is_smart, is_mix, pinned, server_id, source_id, created_at, updated_at";

// RETURNING gives the stored track_count: with 3 stored and 4 items present, this answers 3 where
// find_by_id answers 4.
constexpr std::string_view update_sql =
    "UPDATE playlists SET name = ?, description = ?, color = ?, icon = ?, cover = ?, library_id = ?, "
    "position = ?, "
    "updated_at = CURRENT_TIMESTAMP WHERE id = ? RETURNING id, profil_id, library_id, name, description, "
    "color, icon, "
    "cover, track_count, duration, position, is_smart, is_mix, pinned, server_id, source_id, created_at, "
    "updated_at";

// Ends in "AND ", so it is complete only once find_all_by_profile_id has added a source condition
// and list_order.
const std::string list_sql = "SELECT id, profil_id, library_id, name, description, color, icon, cover, " +
                             std::string(live_track_count) +
                             " AS track_count, duration, position, is_smart, is_mix, pinned, server_id, "
                             "source_id, created_at, updated_at "
                             "FROM playlists WHERE profil_id = ? AND ";
constexpr std::string_view list_order = " ORDER BY position ASC, id DESC";

// SUM skips NULL durations and gives NULL for no rows, hence the COALESCE. The cast comes after
// the sum, so 180.6 and 200.7 store 381, where truncating each first would store 380.
constexpr std::string_view stats_sql =
    "UPDATE playlists SET track_count = (SELECT COUNT(*) FROM playlist_items WHERE playlist_id = ?), "
    "duration = (SELECT CAST(COALESCE(SUM(lt.duration), 0) AS INTEGER) FROM playlist_items pi "
    "JOIN library_tracks lt ON lt.id = pi.library_track_id WHERE pi.playlist_id = ?), "
    "updated_at = CURRENT_TIMESTAMP WHERE id = ?";

// The CASE has no ELSE, so a playlist that is not smart exports NULL rules even if its row holds
// some. Equal positions come by rising id here, but by falling id in list_order.
constexpr std::string_view export_sql =
    "SELECT id, name, description, color, icon, position, CASE WHEN is_smart = 1 THEN rules END AS rules, "
    "is_mix, "
    "pinned FROM playlists WHERE profil_id = ? ORDER BY position, id";

db::DbResult<PlaylistExportRow> export_row_from_row(const db::Row& row) {
  PlaylistExportRow p;
  db::RowReader r(row);
  r("id", p.id)("name", p.name)("description", p.description)("color", p.color)("icon", p.icon)(
      "position", p.position)("rules", p.rules)("is_mix", p.is_mix)("pinned", p.pinned);
  if (!r) return db::fail(r.error());
  return p;
}

}  // namespace

// Columns are found by name, so one reader serves the selects and the RETURNING lists whatever
// their order. The two if_present columns leave the entity's own default when the row lacks them.
db::DbResult<Playlist> playlist_from_row(const db::Row& row) {
  Playlist p;
  db::RowReader r(row);
  r("id", p.id)("profil_id", p.profil_id)("library_id", p.library_id)("name", p.name)(
      "description", p.description)("color", p.color)("icon", p.icon)("cover", p.cover)(
      "track_count", p.track_count)("duration", p.duration)("position", p.position)("is_smart", p.is_smart)(
      "is_mix", p.is_mix)("pinned", p.pinned)
      .if_present("server_id", p.server_id)
      .if_present("source_id", p.source_id)("created_at", p.created_at)("updated_at", p.updated_at);
  if (!r) return db::fail(r.error());
  return p;
}

db::DbResult<std::optional<Playlist>> PlaylistRepository::find_by_id(db::Executor ex, std::int64_t id) {
  return db::Query(find_by_id_sql).bind(id).fetch_optional<Playlist>(ex, playlist_from_row);
}

// The fetched value is an optional inside an optional: the outer one is empty when no smart
// playlist has the id, the inner one when its rules are NULL. Both end up as the same empty
// answer, while a database error stays an error.
db::DbResult<std::optional<std::string>> PlaylistRepository::find_rules(db::Executor ex, std::int64_t id) {
  auto rules = db::Query("SELECT rules FROM playlists WHERE id = ? AND is_smart = 1")
                   .bind(id)
                   .fetch_optional<std::optional<std::string>>(ex);
  if (!rules) return db::fail(std::move(rules.error()));
  if (!*rules) return std::optional<std::string>();
  return std::move(**rules);
}

db::DbResult<std::int64_t> PlaylistRepository::source_of(db::Executor ex, std::int64_t id) {
  auto source =
      db::Query("SELECT source_id FROM playlists WHERE id = ?").bind(id).fetch_optional<std::int64_t>(ex);
  if (!source) return db::fail(std::move(source.error()));
  // An unknown id gives the same 0 as a playlist of this computer, so this cannot serve as an
  // existence check.
  return source->value_or(0);
}

// Name, color and icon are all strings, so swapping two binds would store wrong values without an
// error. Keep this order equal to insert_sql's column list.
db::DbResult<Playlist> PlaylistRepository::insert_playlist(db::Executor ex, const PlaylistCreate& p) {
  return db::Query(insert_sql)
      .bind(p.profil_id)
      .bind(p.library_id)
      .bind(p.name)
      .bind(p.description)
      .bind(p.color)
      .bind(p.icon)
      .bind(p.cover)
      .bind(p.position)
      .bind(p.source_id)
      .fetch_one<Playlist>(ex, playlist_from_row);
}

// All seven columns are overwritten, and an empty optional writes NULL, so a caller changing one
// field must pass the current values of the others. The id is bound last because its placeholder
// stands in the WHERE clause.
db::DbResult<std::optional<Playlist>> PlaylistRepository::update_playlist(
    db::Executor ex, std::int64_t id, const std::string& name, const std::optional<std::string>& description,
    const std::string& color, const std::string& icon, const std::optional<std::string>& cover,
    std::optional<std::int64_t> library_id, std::int64_t position) {
  return db::Query(update_sql)
      .bind(name)
      .bind(description)
      .bind(color)
      .bind(icon)
      .bind(cover)
      .bind(library_id)
      .bind(position)
      .bind(id)
      .fetch_optional<Playlist>(ex, playlist_from_row);
}

db::DbResult<std::vector<Playlist>> PlaylistRepository::find_all_by_profile_id(
    db::Executor ex, std::int64_t profil_id, std::optional<std::int64_t> source_id) {
  // A given source is matched as it is, without looking at media_servers, so a disabled server's
  // playlists are still listed when asked for by id.
  if (source_id) {
    static const std::string sql = list_sql + "source_id = ?" + std::string(list_order);
    return db::Query(sql).bind(profil_id).bind(*source_id).fetch_all<Playlist>(ex, playlist_from_row);
  }
  // The parentheses matter: AND binds tighter than OR, so without them the server half would match
  // playlists of other profiles.
  static const std::string sql =
      list_sql + "(source_id = 0 OR source_id IN (SELECT id FROM media_servers WHERE enabled = 1))" +
      std::string(list_order);
  return db::Query(sql).bind(profil_id).fetch_all<Playlist>(ex, playlist_from_row);
}

// The same id fills three placeholders: item count, duration sum and row to update. On a smart
// playlist this would replace the stored count that live_track_count shows with a count of its
// item rows.
db::DbResult<void> PlaylistRepository::recalculate_stats(db::Executor ex, std::int64_t id) {
  return db::Query(stats_sql).bind(id).bind(id).bind(id).run(ex);
}

db::DbResult<std::vector<PlaylistExportRow>> PlaylistRepository::find_export_rows(db::Executor ex,
                                                                                  std::int64_t profil_id) {
  return db::Query(export_sql).bind(profil_id).fetch_all<PlaylistExportRow>(ex, export_row_from_row);
}

}  // namespace kal::repository::playlist
