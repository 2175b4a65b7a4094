#pragma once
// The journal side of the file batches: a tag batch journaled in one durable
// commit, the listing of recent batches, and the look-up of one batch for
// its undo. Blocking: run on the blocking pool.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "repository/batch/batch_journal_repository.hpp"

namespace kal::service::library::move_service {

// One path of a tag batch and its snapshot (EditableTags as JSON), none
// when the file could not be read.
using TagSnapshotItem = std::pair<std::string, std::optional<std::string>>;

struct JournalOutcome {
  std::string batch_id;
  std::size_t skipped = 0;  // item inserts that failed and were left out
};

// Opens a "tags" batch (total: every path), one item per readable path in
// order, and its counts, in one write transaction committed with
// synchronous=FULL, so the journal is on disk when this returns; then the
// retention prune (its failure ignored). Errors: the database's text of the
// connection, the open, the transaction or its commit.
Result<JournalOutcome> journal_tags(const std::shared_ptr<platform::db::Pool>& pool,
                                    const std::vector<TagSnapshotItem>& items);

// The newest batches, at most `limit` (negative: all). Error: "Lecture du
// journal : {}".
Result<std::vector<repository::batch::JournalEntry>> list_batches(
    const std::shared_ptr<platform::db::Pool>& pool, std::int64_t limit);

// The batch's kind and whether it was undone. Errors: "Lot introuvable.",
// "Lecture du journal : {}".
Result<std::pair<std::string, bool>> batch_kind(const std::shared_ptr<platform::db::Pool>& pool,
                                                const std::string& batch_id);

// The answer of an undo (and of applying a rename): what was done and what
// failed, in processing order.
struct MoveFailure {
  std::string path;
  std::string message;
};
struct MoveOutcome {
  std::string batch_id;
  std::uint64_t succeeded = 0;
  std::vector<MoveFailure> failed;
  std::vector<std::pair<std::string, std::string>> moved;
};

// The tag snapshots of a batch still to restore, oldest first. Error:
// "Lecture du journal : {}".
Result<std::vector<repository::batch::TagSnapshot>> tags_to_restore(
    const std::shared_ptr<platform::db::Pool>& pool, const std::string& batch_id);

// Marks each restored item, then the batch; errors ignored.
void mark_tags_undone(const std::shared_ptr<platform::db::Pool>& pool, const std::string& batch_id,
                      const std::vector<std::int64_t>& item_ids);

}  // namespace kal::service::library::move_service
