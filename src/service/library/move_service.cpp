#include "service/library/move_service.hpp"

#include <fmt/core.h>

#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"

namespace kal::service::library::move_service {
namespace db = platform::db;
using repository::batch::BatchJournalRepository;

namespace {

std::string journal_error(const db::DbError& error) {
  return fmt::format("Lecture du journal : {}", error.text());
}

// The connection at synchronous=FULL for the life of the guard, then back
// at its own level.
class SynchronousFull {
 public:
  explicit SynchronousFull(db::Connection& conn) : conn_(conn) {
    auto level = db::Query("PRAGMA synchronous").fetch_one<std::int64_t>(conn_);
    if (level && *level >= 0 && *level < 4) previous_ = static_cast<int>(*level);
  }
  db::DbResult<void> raise() { return conn_.execute_script(levels[2]); }
  ~SynchronousFull() {
    if (previous_ >= 0) (void)conn_.execute_script(levels[previous_]);
  }
  SynchronousFull(const SynchronousFull&) = delete;
  SynchronousFull& operator=(const SynchronousFull&) = delete;

 private:
  static constexpr std::string_view levels[] = {"PRAGMA synchronous = OFF", "PRAGMA synchronous = NORMAL",
                                                "PRAGMA synchronous = FULL", "PRAGMA synchronous = EXTRA"};
  db::Connection& conn_;
  int previous_ = -1;
};

}  // namespace

Result<JournalOutcome> journal_tags(const std::shared_ptr<db::Pool>& pool,
                                    const std::vector<TagSnapshotItem>& items) {
  auto conn = pool->acquire();
  if (!conn) return fail(conn.error().text());
  JournalOutcome outcome;
  {
    SynchronousFull durable(**conn);
    if (auto raised = durable.raise(); !raised) return fail(raised.error().text());
    auto tx = db::Transaction::begin_write(**conn);
    if (!tx) return fail(tx.error().text());
    auto id = BatchJournalRepository::open(*tx, std::nullopt, "tags", std::nullopt,
                                           static_cast<std::int64_t>(items.size()));
    if (!id) return fail(id.error().text());
    std::int64_t snapshots = 0;
    for (const auto& [path, json] : items) {
      if (!json) continue;
      ++snapshots;
      if (!BatchJournalRepository::record_tags(*tx, *id, path, *json)) ++outcome.skipped;
    }
    (void)BatchJournalRepository::finish(*tx, *id, snapshots, 0);
    if (auto committed = tx->commit(); !committed) return fail(committed.error().text());
    outcome.batch_id = std::move(*id);
  }
  (void)BatchJournalRepository::prune(**conn, repository::batch::kept_batches);
  return outcome;
}

Result<std::vector<repository::batch::JournalEntry>> list_batches(const std::shared_ptr<db::Pool>& pool,
                                                                  std::int64_t limit) {
  auto rows = BatchJournalRepository::list(pool, limit);
  if (!rows) return fail(journal_error(rows.error()));
  return std::move(*rows);
}

Result<std::pair<std::string, bool>> batch_kind(const std::shared_ptr<db::Pool>& pool,
                                                const std::string& batch_id) {
  auto row = BatchJournalRepository::kind_of(pool, batch_id);
  if (!row) return fail(journal_error(row.error()));
  if (!*row) return fail("Lot introuvable.");
  return std::move(**row);
}

Result<std::vector<repository::batch::TagSnapshot>> tags_to_restore(const std::shared_ptr<db::Pool>& pool,
                                                                    const std::string& batch_id) {
  auto rows = BatchJournalRepository::tags_to_restore(pool, batch_id);
  if (!rows) return fail(journal_error(rows.error()));
  return std::move(*rows);
}

void mark_tags_undone(const std::shared_ptr<db::Pool>& pool, const std::string& batch_id,
                      const std::vector<std::int64_t>& item_ids) {
  for (const auto id : item_ids) (void)BatchJournalRepository::mark_item_undone(pool, id);
  (void)BatchJournalRepository::mark_undone(pool, batch_id);
}

}  // namespace kal::service::library::move_service
