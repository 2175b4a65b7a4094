#pragma once
// The one state object of the backend: the database pool, the slot of the
// running DLNA server and the registry of running tag batches. Made once at
// start; copies share the same members.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/error.hpp"
#include "platform/db/migrate.hpp"
#include "platform/db/pool.hpp"

namespace kal::core::dlna_server {
class DlnaServer;
}

namespace kal::state {

// The running DLNA server, if any. Whoever starts, stops or queries the
// server holds `mutex`, possibly for the whole start or stop; the exit step
// waits for it with a bound.
struct DlnaSlot {
  std::timed_mutex mutex;
  std::shared_ptr<core::dlna_server::DlnaServer> server;  // empty: no server
};

// Cancel flags of the running tag batches, by job id. The mutex is held only
// while the map is read or changed; the flags themselves are atomic.
struct BatchRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> flags;

  // Registers a batch and gives its (cleared) cancel flag.
  std::shared_ptr<std::atomic<bool>> add(const std::string& job_id);
  void remove(const std::string& job_id);
  // Sets the job's flag; false when no such batch runs.
  bool cancel(const std::string& job_id);
};

struct AppState {
  std::shared_ptr<platform::db::Pool> pool;
  std::shared_ptr<DlnaSlot> dlna_server;
  std::shared_ptr<BatchRegistry> batch_registry;

  // Opens the database at `database_url` ("sqlite:PATH?mode=rwc"): the pool,
  // a backup when migrations are pending, the embedded migrations, the
  // start-up indexes and the album consolidation (a failure is only logged),
  // the artist-split rule cache; then an empty DLNA slot and registry. Fails
  // only when the address does not parse, the first connection cannot be
  // opened or the migrations fail; the pool is closed then. Blocking; runs
  // once at start.
  static std::expected<AppState, platform::db::DbError> open(std::string_view database_url);
  // The same with another migration list (tests).
  static std::expected<AppState, platform::db::DbError> open(
      std::string_view database_url, const platform::db::Migrator& migrator,
      const platform::db::PoolOptions& pool_options = {});
};

// The database steps of AppState::open; gives the opened pool.
platform::db::DbResult<std::shared_ptr<platform::db::Pool>> open_database(
    std::string_view database_url, const platform::db::Migrator& migrator,
    const platform::db::PoolOptions& pool_options = {});

}  // namespace kal::state
