/*
 * Remembers refused files in a map under a shared mutex: lookups share the lock, changes take it
 * alone. An atomic copy of the map's size lets lookups and forget() skip the lock while nothing is
 * kept.
 */
#include "service/library/import/failed_files.hpp"

#include <mutex>

namespace kal::service::library::import {

std::optional<std::string> FailedFiles::find(std::string_view path, const FileStamp& now) const {
  if (empty()) return std::nullopt;
  std::shared_lock lock(mutex_);
  const auto it = entries_.find(path);
  // A changed stamp hides the entry without erasing it, so holds() still answers true for that
  // path.
  if (it == entries_.end() || !(it->second.stamp == now)) return std::nullopt;
  return it->second.message;
}

bool FailedFiles::holds(std::string_view path) const {
  if (empty()) return false;
  std::shared_lock lock(mutex_);
  return entries_.find(path) != entries_.end();
}

void FailedFiles::remember(std::string_view path, const FileStamp& stamp, std::string_view message) {
  std::unique_lock lock(mutex_);
  // At 100000 entries a new path empties the map and ends up alone in it; a path already kept is
  // just replaced.
  if (entries_.size() >= capacity && entries_.find(path) == entries_.end()) entries_.clear();
  entries_.insert_or_assign(std::string(path), Entry{stamp, std::string(message)});
  count_.store(entries_.size(), std::memory_order_relaxed);
}

void FailedFiles::forget(std::string_view path) {
  if (empty()) return;
  std::unique_lock lock(mutex_);
  if (const auto it = entries_.find(path); it != entries_.end()) entries_.erase(it);
  count_.store(entries_.size(), std::memory_order_relaxed);
}

FailedFiles& failed_files() {
  static FailedFiles files;
  return files;
}

}  // namespace kal::service::library::import
