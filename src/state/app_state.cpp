/*
 * Brings the database up in a fixed sequence and wraps the pool in the shared state. Connection
 * options are settled before the pool opens, the backup precedes the migrations, and the index and
 * album steps follow them because they work on the migrated schema. Errors up to the migrations
 * end the opening; later ones are at most logged. The batch registry is separate: it lets one
 * thread raise a flag that another one polls.
 */
#include "state/app_state.hpp"

#include "migrations/migrations.hpp"
#include "platform/db/checkpointer.hpp"
#include "platform/log/log.hpp"
#include "platform/sqlite/wal_write_buffer.hpp"
#include "repository/library/deferred_index_repository.hpp"
#include "service/library/album_consolidation.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "state/backup.hpp"
#include "state/startup_indexes.hpp"

namespace kal::state {
namespace db = platform::db;

std::shared_ptr<std::atomic<bool>> BatchRegistry::add(const std::string& job_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex);
  // The map and the caller co-own the flag, so it stays readable after remove. Adding an id again
  // replaces the entry, and cancel then no longer reaches the earlier flag.
  flags[job_id] = flag;
  return flag;
}

void BatchRegistry::remove(const std::string& job_id) {
  std::lock_guard lock(mutex);
  flags.erase(job_id);
}

bool BatchRegistry::cancel(const std::string& job_id) {
  std::shared_ptr<std::atomic<bool>> flag;
  {
    std::lock_guard lock(mutex);
    auto it = flags.find(job_id);
    if (it == flags.end()) return false;
    flag = it->second;
  }
  // The copied pointer keeps the flag alive if remove runs after the lock is released.
  flag->store(true);
  return true;
}

db::DbResult<std::shared_ptr<db::Pool>> open_database(std::string_view database_url,
                                                      const db::Migrator& migrator,
                                                      const db::PoolOptions& pool_options) {
  auto options = db::ConnectOptions::from_url(database_url);
  if (!options) return db::fail(std::move(options.error()));
  // A negative cache_size is in KiB, so -64000 is about 64 MB per connection; wal_autocheckpoint
  // counts pages, while the last two limits are bytes (50 MiB and 256 MiB).
  options->pragma("journal_mode", "WAL")
      .pragma("synchronous", "NORMAL")
      .pragma("cache_size", "-64000")
      .pragma("temp_store", "MEMORY")
      // Checkpoints run on their own thread; the automatic one is a backstop.
      .pragma("wal_autocheckpoint", "10000")
      .pragma("journal_size_limit", "52428800")
      .pragma("mmap_size", "268435456");
  // An in-memory database has no log file to checkpoint or buffer. A VFS that is already chosen is
  // kept.
  if (!options->in_memory()) {
    options->checkpointer = std::make_shared<db::Checkpointer>();
    // Each commit's log frames reach the file in a few writes, not two per page.
    if (options->vfs.empty()) options->vfs = platform::sqlite::wal_write_buffer_vfs;
  }

  auto pool = db::Pool::open(std::move(*options), pool_options);
  if (!pool) return db::fail(std::move(pool.error()));
  // The options were moved into the pool, so the checkpointer is read back from there; it is null
  // for an in-memory database.
  if (const auto& checkpointer = (*pool)->connect_options().checkpointer)
    checkpointer->start((*pool)->connect_options());
  log::debug("PRAGMAs SQLite configurés (WAL + NORMAL + 64MB cache)");

  // Runs before the migrator so that the copy still has the old schema. It returns nothing, so a
  // failed copy does not stop the opening.
  backup_before_migration(**pool, database_url, migrator.newest_version());

  {
    auto conn = (*pool)->acquire();
    // A failed acquire is turned into the migration's result, so both failures share the clean-up
    // below.
    db::DbResult<void> migrated = conn ? migrator.run(**conn) : db::fail(std::move(conn.error()));
    if (!migrated) {
      if (conn) conn->release();  // back to the pool before closing it
      (*pool)->close();
      return db::fail(std::move(migrated.error()));
    }
  }
  log::info("✅ Migrations terminées avec succès !");

  // Track indexes an import killed before its end left out.
  if (auto built = repository::library::DeferredIndexRepository::restore_deferred_indexes(**pool); !built)
    log::error("⚠️ Index des pistes non reconstruits : {}", built.error().text());
  else if (*built > 0)
    log::warn("🗂️ {} index des pistes d'un import interrompu reconstruits", *built);

  create_startup_indexes(**pool);

  if (auto r = service::library::album_merge::consolidate(**pool); !r)
    log::error("⚠️ Rassemblement des albums : {}", r.error());
  return std::move(*pool);
}

std::expected<AppState, db::DbError> AppState::open(std::string_view database_url,
                                                    const db::Migrator& migrator,
                                                    const db::PoolOptions& pool_options) {
  auto pool = open_database(database_url, migrator, pool_options);
  if (!pool) return db::fail(std::move(pool.error()));
  // The artist-split rules, once, before any import can split a credit.
  service::library::artist_split::reload_rules(**pool);
  return AppState{std::move(*pool), std::make_shared<DlnaSlot>(), std::make_shared<BatchRegistry>()};
}

std::expected<AppState, db::DbError> AppState::open(std::string_view database_url) {
  // Built on the first call and reused by later ones.
  static const db::Migrator migrator(migrations::embedded());
  return open(database_url, migrator);
}

}  // namespace kal::state
