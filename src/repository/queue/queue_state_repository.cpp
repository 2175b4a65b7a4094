/*
 * Keeps one queue_state row per profile and reads it together with the profile's entries.
 * get_queue opens its own read transaction, fills in defaults when the state row is missing and
 * takes the entries from QueueTrackRepository. The setters are plain updates that change nothing
 * when the row is absent, so ensure_row has to come first for a profile that may not have one.
 */
#include "repository/queue/queue_state_repository.hpp"

#include <optional>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "repository/queue/queue_track_repository.hpp"

namespace kal::repository::queue {

namespace db = platform::db;
using entity::queue::QueueStateView;

namespace {

// Fills the scalar fields only; get_queue adds the tracks afterwards.
db::DbResult<QueueStateView> state_from_row(const db::Row& row) {
  QueueStateView v;
  db::RowReader r(row);
  r("profil_id", v.profil_id)("current_index", v.current_index)("is_shuffled", v.is_shuffled)("repeat_mode",
                                                                                             v.repeat_mode);
  if (!r) return db::fail(r.error());
  return v;
}

}  // namespace

db::DbResult<QueueStateView> QueueStateRepository::get_queue(db::Pool& pool, std::int64_t profil_id) {
  // The state, the profile check and the entries go through this one transaction, so a write in
  // between cannot pair an old current_index with a new list. It is never committed, as nothing is
  // written.
  auto tx = db::Transaction::begin_read(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  auto state = db::Query(
                   "SELECT profil_id, current_index, is_shuffled, repeat_mode FROM queue_state "
                   "WHERE profil_id = ? LIMIT 1")
                   .bind(profil_id)
                   .fetch_optional<QueueStateView>(*tx, state_from_row);
  if (!state) return db::fail(std::move(state.error()));
  // The outer result tells whether the query worked, the inner optional whether a row was found.
  // Without a row, a second query separates a profile that has no state yet from one that does not
  // exist.
  if (!*state) {
    auto exists = db::Query("SELECT 1 FROM profil WHERE id = ?").bind(profil_id).fetch_optional<std::int64_t>(*tx);
    if (!exists) return db::fail(std::move(exists.error()));
    if (!*exists) return db::fail(db::DbError::row_not_found());
    // The view's own member defaults stand in for the row; just the id has to be set.
    state->emplace();
    (*state)->profil_id = profil_id;
  }
  auto tracks = QueueTrackRepository::get_queue_tracks_by_profile_id(*tx, profil_id);
  if (!tracks) return db::fail(std::move(tracks.error()));
  (*state)->tracks = std::move(*tracks);
  // Two dereferences pass the result and the optional; the optional is certain to be filled here,
  // by the row or by emplace.
  return std::move(**state);
}

db::DbResult<void> QueueStateRepository::ensure_row(db::Executor ex, std::int64_t profil_id) {
  // Selecting from profil gives no row for an unknown id, so nothing is inserted. OR IGNORE leaves
  // an existing state row, with its index and modes, untouched.
  return db::Query("INSERT OR IGNORE INTO queue_state (profil_id) SELECT id FROM profil WHERE id = ?")
      .bind(profil_id)
      .run(ex);
}

db::DbResult<void> QueueStateRepository::clear_queue(db::Executor ex, std::int64_t profil_id) {
  // The index is reset before the entries go, so a failure between the two statements leaves
  // entries with none selected, not an index into an empty list.
  if (auto r = db::Query("UPDATE queue_state SET current_index = -1 WHERE profil_id = ?").bind(profil_id).run(ex); !r)
    return r;
  return db::Query("DELETE FROM queue_tracks WHERE profil_id = ?").bind(profil_id).run(ex);
}

db::DbResult<void> QueueStateRepository::set_current_index(db::Executor ex, std::int64_t profil_id,
                                                           std::int32_t index) {
  // The index is stored as given, with no check against the number of entries; -1 is the value
  // clear_queue uses for no current entry.
  return db::Query("UPDATE queue_state SET current_index = ? WHERE profil_id = ?").bind(index).bind(profil_id).run(ex);
}

db::DbResult<void> QueueStateRepository::set_repeat_mode(db::Executor ex, std::int64_t profil_id,
                                                         const std::string& mode) {
  return db::Query("UPDATE queue_state SET repeat_mode = ? WHERE profil_id = ?").bind(mode).bind(profil_id).run(ex);
}

db::DbResult<void> QueueStateRepository::set_shuffled(db::Executor ex, std::int64_t profil_id, bool shuffled) {
  return db::Query("UPDATE queue_state SET is_shuffled = ? WHERE profil_id = ?").bind(shuffled).bind(profil_id).run(ex);
}

}  // namespace kal::repository::queue
