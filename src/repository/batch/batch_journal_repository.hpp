#pragma once
// Every statement of the batch journal: the batches of renames, restructures
// and tag writes, and one item per file. Stateless; each operation is one
// statement on the executor given (the pool, a held connection or a
// transaction). Blocking.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::batch {

// One batch as listed.
struct JournalEntry {
  std::string id;
  std::string kind;
  std::optional<std::string> pattern;
  std::string created_at;
  std::int64_t total = 0;
  std::int64_t succeeded = 0;
  std::int64_t failed = 0;
  std::optional<std::string> undone_at;
};

// One journaled move read back for the undo.
struct MoveRecord {
  std::int64_t id = 0;
  std::string before_path;
  std::string after_path;
  std::optional<std::int64_t> modified_at;
};

// A move cut short: 'pending' (from before_path to after_path) or
// 'undoing' (back from after_path to before_path).
struct UnsettledItem {
  std::int64_t id = 0;
  std::string before_path;
  std::string after_path;
  bool undoing = false;
};

// One tag snapshot read back for the undo.
struct TagSnapshot {
  std::int64_t id = 0;
  std::string path;
  std::string tags_before;  // JSON of EditableTags
};

// The batches retained; older ones go at every prune.
inline constexpr std::int64_t kept_batches = 50;

struct BatchJournalRepository {
  // The new batch's id (32 hexadecimal digits chosen by the database).
  static platform::db::DbResult<std::string> open(platform::db::Executor ex,
                                                  std::optional<std::int64_t> library_id,
                                                  const std::string& kind,
                                                  const std::optional<std::string>& pattern,
                                                  std::int64_t total);
  static platform::db::DbResult<void> record_move(platform::db::Executor ex, const std::string& batch_id,
                                                  const std::string& before_path,
                                                  const std::string& after_path,
                                                  std::optional<std::int64_t> modified_at);
  static platform::db::DbResult<void> record_failure(platform::db::Executor ex, const std::string& batch_id,
                                                     const std::string& before_path,
                                                     const std::string& after_path, const std::string& error);
  static platform::db::DbResult<void> record_tags(platform::db::Executor ex, const std::string& batch_id,
                                                  const std::string& path, const std::string& tags_json);
  static platform::db::DbResult<void> finish(platform::db::Executor ex, const std::string& batch_id,
                                             std::int64_t succeeded, std::int64_t failed);
  // Deletes every batch after the `keep` newest, its items first.
  static platform::db::DbResult<void> prune(platform::db::Executor ex, std::int64_t keep);
  static platform::db::DbResult<void> mark_item_undone(platform::db::Executor ex, std::int64_t item_id);
  static platform::db::DbResult<void> mark_undone(platform::db::Executor ex, const std::string& batch_id);
  // The 'done' items, newest first.
  static platform::db::DbResult<std::vector<MoveRecord>> moves_to_undo(platform::db::Executor ex,
                                                                       const std::string& batch_id);
  // The 'done' items with a snapshot, oldest first.
  static platform::db::DbResult<std::vector<TagSnapshot>> tags_to_restore(platform::db::Executor ex,
                                                                          const std::string& batch_id);
  // A move about to run, 'pending' until the move settles; its item id.
  static platform::db::DbResult<std::int64_t> record_pending(platform::db::Executor ex,
                                                             const std::string& batch_id,
                                                             const std::string& before_path,
                                                             const std::string& after_path);
  // A pending (or undoing) item settled: 'done' with the time taken after the
  // move, 'failed' with its text, back to 'pending'/'done', or gone (a
  // companion that was never moved).
  static platform::db::DbResult<void> mark_item_done(platform::db::Executor ex, std::int64_t item_id,
                                                     std::optional<std::int64_t> modified_at);
  static platform::db::DbResult<void> mark_item_failed(platform::db::Executor ex, std::int64_t item_id,
                                                       const std::string& error);
  static platform::db::DbResult<void> drop_item(platform::db::Executor ex, std::int64_t item_id);
  // Back to 'done', its time kept (an undo that did not move the file).
  static platform::db::DbResult<void> mark_item_redone(platform::db::Executor ex, std::int64_t item_id);
  // An undo about to move the item's file back ('undoing').
  static platform::db::DbResult<void> mark_item_undoing(platform::db::Executor ex, std::int64_t item_id);
  // The 'pending' and 'undoing' items of every batch, oldest first.
  static platform::db::DbResult<std::vector<UnsettledItem>> unsettled(platform::db::Executor ex);
  // The newest batches first; a negative limit is no bound.
  static platform::db::DbResult<std::vector<JournalEntry>> list(platform::db::Executor ex,
                                                                std::int64_t limit);
  // The batch's kind and whether it was undone; none when no such batch.
  static platform::db::DbResult<std::optional<std::pair<std::string, bool>>> kind_of(
      platform::db::Executor ex, const std::string& batch_id);
};

}  // namespace kal::repository::batch
