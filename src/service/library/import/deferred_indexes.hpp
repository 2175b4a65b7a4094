#pragma once
// A first import's track indexes: when the library is empty and the import
// brings more tracks than the table holds, the track rows' own indexes (list
// orders, search, statistics) are dropped before the first chunk and built
// once at the end, so each chunk's commit writes the rows and a few narrow
// keys instead of thirty index pages. Pages read meanwhile still answer (the
// narrow keys stay; a hint naming a dropped index is left out). A kill
// leaves the definitions stored: the next start builds them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/pool.hpp"

namespace kal::service::library::import {

// An import of one chunk keeps every index.
inline constexpr std::uint64_t defer_indexes_from_files = 9;

class DeferredTrackIndexes {
 public:
  // Drops the indexes when worth it; a failure only logs (the import then
  // runs with them). Blocking; outside any transaction.
  DeferredTrackIndexes(std::shared_ptr<platform::db::Pool> pool, std::int64_t library_id, std::uint64_t files);
  // Builds what is still dropped.
  ~DeferredTrackIndexes();
  DeferredTrackIndexes(const DeferredTrackIndexes&) = delete;
  DeferredTrackIndexes& operator=(const DeferredTrackIndexes&) = delete;

  bool active() const noexcept { return !dropped_.empty(); }
  // Builds the dropped indexes again (once). A failure logs: they stay
  // stored for the next start.
  void restore() noexcept;

 private:
  std::shared_ptr<platform::db::Pool> pool_;
  std::vector<std::string> dropped_;
};

}  // namespace kal::service::library::import
