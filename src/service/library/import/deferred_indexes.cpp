/*
 * Ties dropped track indexes to an object's lifetime: the constructor may drop them, and
 * restore(), called directly or by the destructor, builds them again. `dropped_` carries the state
 * between the two: while it is empty there is nothing to rebuild.
 */
#include "service/library/import/deferred_indexes.hpp"

#include <chrono>

#include "platform/log/log.hpp"
#include "repository/library/deferred_index_repository.hpp"

namespace kal::service::library::import {

using repository::library::DeferredIndexRepository;

DeferredTrackIndexes::DeferredTrackIndexes(std::shared_ptr<platform::db::Pool> pool, std::int64_t library_id,
                                           std::uint64_t files)
    : pool_(std::move(pool)) {
  // With 8 files this returns before any query; 9 is the first count that asks the database.
  if (files < defer_indexes_from_files) return;
  auto worth = DeferredIndexRepository::worth_deferring(*pool_, library_id, files);
  if (!worth) {
    log::warn("⚠️ Index des pistes : {}", worth.error().text());
    return;
  }
  if (!*worth) return;
  auto dropped = DeferredIndexRepository::defer_track_indexes(*pool_);
  // `dropped_` stays empty here, so the destructor will not attempt a rebuild.
  if (!dropped) {
    log::warn("⚠️ Index des pistes gardés pendant l'import : {}", dropped.error().text());
    return;
  }
  dropped_ = std::move(*dropped);
  log::info("🗂️ {} index des pistes construits à la fin de l'import", dropped_.size());
}

DeferredTrackIndexes::~DeferredTrackIndexes() { restore(); }

void DeferredTrackIndexes::restore() noexcept {
  if (dropped_.empty()) return;
  // Cleared before the build, so a later call, such as the destructor's, returns at once even if
  // this build fails.
  dropped_.clear();
  try {
    const auto start = std::chrono::steady_clock::now();
    auto built = DeferredIndexRepository::restore_deferred_indexes(*pool_);
    if (!built) {
      log::error("⚠️ Index des pistes non reconstruits (au prochain démarrage) : {}", built.error().text());
      return;
    }
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Catching everything matters: an exception leaving a noexcept function ends the process.
    log::info("🗂️ {} index des pistes construits en {:.0f} ms", *built, ms);
  } catch (...) {
    log::error("⚠️ Index des pistes non reconstruits (au prochain démarrage)");
  }
}

}  // namespace kal::service::library::import
