/*
 * Reads, adds, replaces, removes and retags the stored entries of a profile's play queue. Reads
 * fill gaps from library_cache inside the SQL, while writes store the track's own values, so an
 * artist written as NULL shows the cached one on the next read. replace_all builds on add_track
 * and uses the caller's executor; update_details opens its own write transaction from the pool.
 */
#include "repository/queue/queue_track_repository.hpp"

#include <string>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"

namespace kal::repository::queue {

namespace db = platform::db;
using entity::queue::QueueTrack;

namespace {

// The nested NULLIF calls treat '' and 'Inconnu' as no title. With 'Inconnu' stored and 'Aube' in
// the cache the result is 'Aube'; with no cache row the final q.title gives 'Inconnu' back. LEFT
// JOIN keeps entries whose path is not in the cache.
constexpr std::string_view tracks_sql =
    "SELECT q.queue_id, q.profil_id, q.position, q.path, "
    "COALESCE(NULLIF(NULLIF(q.title, ''), 'Inconnu'), c.title, q.title) AS title, "
    "COALESCE(q.artist, c.artist) AS artist, "
    "COALESCE(q.duration, c.duration) AS duration, "
    "COALESCE(q.cover, c.thumbnail_path) AS cover "
    "FROM queue_tracks q LEFT JOIN library_cache c ON c.path = q.path "
    "WHERE q.profil_id = ? ORDER BY q.position ASC";

constexpr std::string_view insert_sql =
    "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title, artist, duration, cover) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Matching the path as well as the ids means that details gathered for one file are not written to
// an entry that has since been given another. Position is left alone.
constexpr std::string_view update_sql =
    "UPDATE queue_tracks SET title = ?, artist = ?, duration = ?, cover = ? "
    "WHERE queue_id = ? AND profil_id = ? AND path = ?";

}  // namespace

db::DbResult<QueueTrack> queue_track_from_row(const db::Row& row) {
  QueueTrack t;
  db::RowReader r(row);
  r("queue_id", t.queue_id)("profil_id", t.profil_id)("position", t.position)("path", t.path)(
      "title", t.title)("artist", t.artist)("duration", t.duration)("cover", t.cover);
  if (!r) return db::fail(r.error());
  return t;
}

db::DbResult<std::vector<QueueTrack>> QueueTrackRepository::get_queue_tracks_by_profile_id(db::Executor ex,
                                                                                          std::int64_t profil_id) {
  return db::Query(tracks_sql).bind(profil_id).fetch_all<QueueTrack>(ex, queue_track_from_row);
}

db::DbResult<void> QueueTrackRepository::add_track(db::Executor ex, std::int64_t profil_id, const QueueTrack& t) {
  // The profile comes from the parameter and t.profil_id is ignored, so a list taken from one
  // profile can be stored under another. The position is stored as it stands in the track.
  return db::Query(insert_sql)
      .bind(t.queue_id)
      .bind(profil_id)
      .bind(t.position)
      .bind(t.path)
      .bind(t.title)
      .bind(t.artist)
      .bind(t.duration)
      .bind(t.cover)
      .run(ex);
}

db::DbResult<void> QueueTrackRepository::replace_all(db::Executor ex, std::int64_t profil_id,
                                                     std::span<const QueueTrack> tracks) {
  // The old entries go first, so the new list may reuse their queue ids. An empty list just clears
  // the queue.
  if (auto r = db::Query("DELETE FROM queue_tracks WHERE profil_id = ?").bind(profil_id).run(ex); !r) return r;
  for (const QueueTrack& t : tracks)
    if (auto r = add_track(ex, profil_id, t); !r) return r;
  // Positions are not renumbered from the order of the span; the next read sorts by the position
  // each track carried.
  return {};
}

db::DbResult<void> QueueTrackRepository::remove_track(db::Executor ex, std::int64_t profil_id,
                                                      std::string_view queue_id) {
  // The entries that remain keep their positions. Removing position 1 from 0, 1, 2 leaves 0 and 2,
  // which still sort correctly.
  return db::Query("DELETE FROM queue_tracks WHERE queue_id = ? AND profil_id = ?")
      .bind(std::string(queue_id))
      .bind(profil_id)
      .run(ex);
}

db::DbResult<void> QueueTrackRepository::update_details(db::Pool& pool, std::int64_t profil_id,
                                                        std::span<const QueueTrack> tracks) {
  // Returns before a write transaction is opened when there is nothing to write.
  if (tracks.empty()) return {};
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    for (const QueueTrack& t : tracks) {
      // The four detail values are bound first, then the three keys, as in update_sql. They
      // overwrite without condition, so an absent value replaces a stored one.
      auto r = db::Query(update_sql)
                   .bind(t.title)
                   .bind(t.artist)
                   .bind(t.duration)
                   .bind(t.cover)
                   .bind(t.queue_id)
                   .bind(profil_id)
                   .bind(t.path)
                   .run(tx);
      // An error ends the loop and leaves the lambda as a failure, so the batch is not committed.
      // An entry that no longer matches is no error; its update touches no row.
      if (!r) return r;
    }
    return {};
  });
}

}  // namespace kal::repository::queue
