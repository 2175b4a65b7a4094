/*
 * Reads the play queue of one profile with a single joined query and decodes each row by column
 * name. Filling gaps from library_cache is done in the SQL, so the mapper receives finished
 * values.
 */
#include "repository/queue/queue_repository.hpp"

#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::queue {

namespace db = platform::db;

namespace {

// A title of '' or 'Inconnu' becomes NULL and yields to the cached title; with no cached title the
// last argument restores the stored one, so 'Inconnu' stays 'Inconnu'. The other columns fall back
// on NULL only: an empty artist is kept.
constexpr std::string_view tracks_sql =
    "SELECT q.queue_id, q.profil_id, q.position, q.path, "
    "COALESCE(NULLIF(NULLIF(q.title, ''), 'Inconnu'), c.title, q.title) AS title, "
    "COALESCE(q.artist, c.artist) AS artist, "
    "COALESCE(q.duration, c.duration) AS duration, "
    "COALESCE(q.cover, c.thumbnail_path) AS cover "
    "FROM queue_tracks q LEFT JOIN library_cache c ON c.path = q.path "
    "WHERE q.profil_id = ? ORDER BY q.position ASC";

}  // namespace

db::DbResult<entity::queue::QueueTrack> queue_track_from_row(const db::Row& row) {
  entity::queue::QueueTrack t;
  db::RowReader r(row);
  // The names are the aliases of the SELECT, so cover may come from thumbnail_path; renaming an
  // alias breaks this read.
  r("queue_id", t.queue_id)("profil_id", t.profil_id)("position", t.position)("path", t.path)(
      "title", t.title)("artist", t.artist)("duration", t.duration)("cover", t.cover);
  if (!r) return db::fail(r.error());
  return t;
}

db::DbResult<std::vector<entity::queue::QueueTrack>> QueueRepository::tracks(db::Executor ex,
                                                                             std::int64_t profil_id) {
  return db::Query(tracks_sql).bind(profil_id).fetch_all<entity::queue::QueueTrack>(ex, queue_track_from_row);
}

}  // namespace kal::repository::queue
