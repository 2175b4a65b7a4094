/*
 * Journals batches of file changes so that they can be listed, undone and settled after an
 * interruption. A batch starts with open, whose id the item records carry, and finish writes its
 * totals. A move can be recorded as 'pending' first, then marked done or failed, or dropped; an
 * undo takes a 'done' item through 'undoing' to 'undone', or back to 'done'. The status column is
 * the state shared by these methods: the undo queries pick 'done' items, while unsettled picks
 * those caught between two states. The statements do not check the previous status, so callers
 * must keep to that order.
 */
#include "repository/batch/batch_journal_repository.hpp"

#include <utility>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::batch {
namespace db = platform::db;

namespace {

// succeeded and failed are not set here; they get their counts from finish. The id comes back
// through RETURNING because the database generates it.
constexpr std::string_view open_sql =
    "INSERT INTO batch_journal (library_id, kind, pattern, total) VALUES (?, ?, ?, ?) RETURNING id";
constexpr std::string_view record_move_sql =
    "INSERT INTO batch_journal_items (batch_id, before_path, after_path, modified_at, status) "
    "VALUES (?, ?, ?, ?, 'done')";
constexpr std::string_view record_failure_sql =
    "INSERT INTO batch_journal_items (batch_id, before_path, after_path, status, error) "
    "VALUES (?, ?, ?, 'failed', ?)";
constexpr std::string_view record_tags_sql =
    "INSERT INTO batch_journal_items (batch_id, before_path, after_path, tags_before, status) "
    "VALUES (?, ?, ?, ?, 'done')";
// The returned item id is the handle for the later mark_item and drop_item calls, so the caller
// has to hold on to it while the move runs.
constexpr std::string_view record_pending_sql =
    "INSERT INTO batch_journal_items (batch_id, before_path, after_path, status) "
    "VALUES (?, ?, ?, 'pending') RETURNING id";
// Writes modified_at along with the status, so passing no time clears a stored one.
// mark_item_redone_sql sets the status alone for that reason.
constexpr std::string_view mark_item_done_sql =
    "UPDATE batch_journal_items SET status = 'done', modified_at = ? WHERE id = ?";
constexpr std::string_view mark_item_failed_sql =
    "UPDATE batch_journal_items SET status = 'failed', error = ? WHERE id = ?";
constexpr std::string_view drop_item_sql = "DELETE FROM batch_journal_items WHERE id = ?";
constexpr std::string_view mark_item_redone_sql =
    "UPDATE batch_journal_items SET status = 'done' WHERE id = ?";
constexpr std::string_view mark_item_undoing_sql =
    "UPDATE batch_journal_items SET status = 'undoing' WHERE id = ?";
// The comparison in the select list yields 1 for 'undoing' and 0 for 'pending', which tells the
// reader which way the interrupted move was going.
constexpr std::string_view unsettled_sql =
    "SELECT id, before_path, after_path, status = 'undoing' FROM batch_journal_items "
    "WHERE status IN ('pending', 'undoing') ORDER BY id";
constexpr std::string_view finish_sql = "UPDATE batch_journal SET succeeded = ?, failed = ? WHERE id = ?";
// SQLite accepts OFFSET only after a LIMIT, and -1 means no limit. With 53 batches and an offset
// of 50, the 50 newest are skipped and the 3 oldest selected. rowid settles the order of batches
// with equal created_at.
constexpr std::string_view prune_items_sql =
    "DELETE FROM batch_journal_items WHERE batch_id IN ("
    "SELECT id FROM batch_journal ORDER BY created_at DESC, rowid DESC LIMIT -1 OFFSET ?)";
// Uses the same subselect as prune_items_sql, so that both pick the same batches; change the
// ordering in both or in neither.
constexpr std::string_view prune_batches_sql =
    "DELETE FROM batch_journal WHERE id IN ("
    "SELECT id FROM batch_journal ORDER BY created_at DESC, rowid DESC LIMIT -1 OFFSET ?)";
constexpr std::string_view mark_item_undone_sql =
    "UPDATE batch_journal_items SET status = 'undone' WHERE id = ?";
constexpr std::string_view mark_undone_sql =
    "UPDATE batch_journal SET undone_at = CURRENT_TIMESTAMP WHERE id = ?";
// Descending id unwinds chained moves. If a batch moved a to b and then c to a, the second has to
// go back first, or a would still be occupied when b returns.
constexpr std::string_view moves_to_undo_sql =
    "SELECT id, before_path, after_path, modified_at FROM batch_journal_items "
    "WHERE batch_id = ? AND status = 'done' ORDER BY id DESC";
// Items without a snapshot are filtered out here, which lets the reader decode tags_before as a
// plain string.
constexpr std::string_view tags_to_restore_sql =
    "SELECT id, before_path, tags_before FROM batch_journal_items "
    "WHERE batch_id = ? AND status = 'done' AND tags_before IS NOT NULL ORDER BY id";
// The aliases matter: entry_from_row looks columns up by name, and a cast without an alias would
// not carry the column's name.
constexpr std::string_view list_sql =
    "SELECT id, kind, pattern, CAST(created_at AS TEXT) AS created_at, "
    "total, succeeded, failed, CAST(undone_at AS TEXT) AS undone_at "
    "FROM batch_journal ORDER BY created_at DESC, rowid DESC LIMIT ?";
constexpr std::string_view kind_sql = "SELECT kind, CAST(undone_at AS TEXT) FROM batch_journal WHERE id = ?";

// T is deduced from the destination field, so an optional field is read as an optional and a plain
// one as a required value. On an error the field is left untouched.
template <class T>
db::DbResult<void> read(const db::Row& row, std::string_view name, T& out) {
  auto v = row.get<T>(name);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

db::DbResult<JournalEntry> entry_from_row(const db::Row& row) {
  JournalEntry e;
  db::DbResult<void> r;
  // Each step assigns r and then tests it; the || chain stops at the first failure, so r holds
  // that column's error when the branch is taken.
  if (!(r = read(row, "id", e.id)) || !(r = read(row, "kind", e.kind)) ||
      !(r = read(row, "pattern", e.pattern)) || !(r = read(row, "created_at", e.created_at)) ||
      !(r = read(row, "total", e.total)) || !(r = read(row, "succeeded", e.succeeded)) ||
      !(r = read(row, "failed", e.failed)) || !(r = read(row, "undone_at", e.undone_at)))
    return std::unexpected(std::move(r.error()));
  return e;
}

}  // namespace

db::DbResult<std::string> BatchJournalRepository::open(db::Executor ex,
                                                       std::optional<std::int64_t> library_id,
                                                       const std::string& kind,
                                                       const std::optional<std::string>& pattern,
                                                       std::int64_t total) {
  // An absent library_id or pattern is bound as an empty optional, for a batch that has none.
  return db::Query(open_sql).bind(library_id).bind(kind).bind(pattern).bind(total).fetch_one<std::string>(ex);
}

db::DbResult<void> BatchJournalRepository::record_move(db::Executor ex, const std::string& batch_id,
                                                       const std::string& before_path,
                                                       const std::string& after_path,
                                                       std::optional<std::int64_t> modified_at) {
  // For a move that has already happened: the item is born 'done' and is at once visible to
  // moves_to_undo.
  return db::Query(record_move_sql)
      .bind(batch_id)
      .bind(before_path)
      .bind(after_path)
      .bind(modified_at)
      .run(ex);
}

db::DbResult<void> BatchJournalRepository::record_failure(db::Executor ex, const std::string& batch_id,
                                                          const std::string& before_path,
                                                          const std::string& after_path,
                                                          const std::string& error) {
  // A failed item has no modified_at and is picked by neither the undo queries nor unsettled; it
  // stays as a record until its batch is pruned.
  return db::Query(record_failure_sql).bind(batch_id).bind(before_path).bind(after_path).bind(error).run(ex);
}

db::DbResult<void> BatchJournalRepository::record_tags(db::Executor ex, const std::string& batch_id,
                                                       const std::string& path,
                                                       const std::string& tags_json) {
  // A tag write does not move the file, so the same path fills both before_path and after_path.
  return db::Query(record_tags_sql).bind(batch_id).bind(path).bind(path).bind(tags_json).run(ex);
}

db::DbResult<std::int64_t> BatchJournalRepository::record_pending(db::Executor ex,
                                                                  const std::string& batch_id,
                                                                  const std::string& before_path,
                                                                  const std::string& after_path) {
  return db::Query(record_pending_sql)
      .bind(batch_id)
      .bind(before_path)
      .bind(after_path)
      .fetch_one<std::int64_t>(ex);
}

db::DbResult<void> BatchJournalRepository::mark_item_done(db::Executor ex, std::int64_t item_id,
                                                          std::optional<std::int64_t> modified_at) {
  // The statement names the time before the id, the reverse of the parameter order; both are
  // integers, so swapped binds would compile and update the wrong item.
  return db::Query(mark_item_done_sql).bind(modified_at).bind(item_id).run(ex);
}

db::DbResult<void> BatchJournalRepository::mark_item_failed(db::Executor ex, std::int64_t item_id,
                                                            const std::string& error) {
  // The error text comes first in the statement, then the id.
  return db::Query(mark_item_failed_sql).bind(error).bind(item_id).run(ex);
}

db::DbResult<void> BatchJournalRepository::drop_item(db::Executor ex, std::int64_t item_id) {
  // Removes the item altogether, so unlike a failed one it leaves no trace in the journal.
  return db::Query(drop_item_sql).bind(item_id).run(ex);
}

db::DbResult<void> BatchJournalRepository::mark_item_redone(db::Executor ex, std::int64_t item_id) {
  return db::Query(mark_item_redone_sql).bind(item_id).run(ex);
}

db::DbResult<void> BatchJournalRepository::mark_item_undoing(db::Executor ex, std::int64_t item_id) {
  // Must be stored before the file is moved back: if the undo is cut short, unsettled then reports
  // the item with undoing set.
  return db::Query(mark_item_undoing_sql).bind(item_id).run(ex);
}

db::DbResult<std::vector<UnsettledItem>> BatchJournalRepository::unsettled(db::Executor ex) {
  return db::Query(unsettled_sql)
      .fetch_all<UnsettledItem>(ex, [](const db::Row& row) -> db::DbResult<UnsettledItem> {
        auto id = row.get<std::int64_t>(0);
        auto before = row.get<std::string>(1);
        auto after = row.get<std::string>(2);
        auto undoing = row.get<std::int64_t>(3);
        if (!id) return std::unexpected(std::move(id.error()));
        if (!before) return std::unexpected(std::move(before.error()));
        if (!after) return std::unexpected(std::move(after.error()));
        if (!undoing) return std::unexpected(std::move(undoing.error()));
        // The two paths are never swapped for an undo; the flag alone gives the direction, so
        // callers must read it before deciding where the file should be.
        return UnsettledItem{*id, std::move(*before), std::move(*after), *undoing != 0};
      });
}

db::DbResult<void> BatchJournalRepository::finish(db::Executor ex, const std::string& batch_id,
                                                  std::int64_t succeeded, std::int64_t failed) {
  // The counts replace the stored ones rather than adding to them, so pass the batch's final
  // totals.
  return db::Query(finish_sql).bind(succeeded).bind(failed).bind(batch_id).run(ex);
}

db::DbResult<void> BatchJournalRepository::prune(db::Executor ex, std::int64_t keep) {
  // Items go first because their statement finds the old batches through batch_journal; once those
  // rows were gone, the subselect could no longer name them. If this step fails the batches stay
  // too. A keep of 0 deletes everything.
  if (auto r = db::Query(prune_items_sql).bind(keep).run(ex); !r) return r;
  return db::Query(prune_batches_sql).bind(keep).run(ex);
}

db::DbResult<void> BatchJournalRepository::mark_item_undone(db::Executor ex, std::int64_t item_id) {
  // Once 'undone', the item drops out of moves_to_undo and tags_to_restore, so a repeated undo
  // does not take it again.
  return db::Query(mark_item_undone_sql).bind(item_id).run(ex);
}

db::DbResult<void> BatchJournalRepository::mark_undone(db::Executor ex, const std::string& batch_id) {
  // Stamps the batch alone and leaves its items as they are; kind_of derives its flag from this
  // column.
  return db::Query(mark_undone_sql).bind(batch_id).run(ex);
}

db::DbResult<std::vector<MoveRecord>> BatchJournalRepository::moves_to_undo(db::Executor ex,
                                                                            const std::string& batch_id) {
  // The batch's kind is not looked at: 'done' tag items would come back as well, with equal paths.
  return db::Query(moves_to_undo_sql).bind(batch_id).fetch_all<MoveRecord>(ex, [](const db::Row& row) {
    // The inner lambda spells out its return type so that both an error and a MoveRecord convert
    // to it. It runs at once, so capturing row by reference is fine.
    return [&]() -> db::DbResult<MoveRecord> {
      MoveRecord m;
      auto id = row.get<std::int64_t>(0);
      auto before = row.get<std::string>(1);
      auto after = row.get<std::string>(2);
      auto modified = row.get<std::optional<std::int64_t>>(3);
      if (!id) return std::unexpected(std::move(id.error()));
      if (!before) return std::unexpected(std::move(before.error()));
      if (!after) return std::unexpected(std::move(after.error()));
      // Fails on a decode error only; a move recorded without a time passes with an empty
      // modified_at.
      if (!modified) return std::unexpected(std::move(modified.error()));
      m.id = *id;
      m.before_path = std::move(*before);
      m.after_path = std::move(*after);
      m.modified_at = *modified;
      return m;
    }();
  });
}

db::DbResult<std::vector<TagSnapshot>> BatchJournalRepository::tags_to_restore(db::Executor ex,
                                                                               const std::string& batch_id) {
  return db::Query(tags_to_restore_sql).bind(batch_id).fetch_all<TagSnapshot>(ex, [](const db::Row& row) {
    return [&]() -> db::DbResult<TagSnapshot> {
      auto id = row.get<std::int64_t>(0);
      auto path = row.get<std::string>(1);
      auto tags = row.get<std::string>(2);
      if (!id) return std::unexpected(std::move(id.error()));
      if (!path) return std::unexpected(std::move(path.error()));
      if (!tags) return std::unexpected(std::move(tags.error()));
      // The snapshot is handed over as stored text; parsing the JSON is left to the caller.
      return TagSnapshot{*id, std::move(*path), std::move(*tags)};
    }();
  });
}

db::DbResult<std::vector<JournalEntry>> BatchJournalRepository::list(db::Executor ex, std::int64_t limit) {
  return db::Query(list_sql).bind(limit).fetch_all<JournalEntry>(ex, entry_from_row);
}

db::DbResult<std::optional<std::pair<std::string, bool>>> BatchJournalRepository::kind_of(
    db::Executor ex, const std::string& batch_id) {
  // Two layers of result: the outer one fails when the database or a column does, the inner
  // optional is empty when no row has this id.
  return db::Query(kind_sql).bind(batch_id).fetch_optional<std::pair<std::string, bool>>(
      ex, [](const db::Row& row) -> db::DbResult<std::pair<std::string, bool>> {
        auto kind = row.get<std::string>(0);
        if (!kind) return std::unexpected(std::move(kind.error()));
        auto undone = row.get<std::optional<std::string>>(1);
        if (!undone) return std::unexpected(std::move(undone.error()));
        // The timestamp itself is dropped: a NULL undone_at gives false, any stored time gives
        // true.
        return std::pair{std::move(*kind), undone->has_value()};
      });
}

}  // namespace kal::repository::batch
