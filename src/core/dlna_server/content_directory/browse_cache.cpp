/*
 * Keeps answers in a list ordered by use, with a hash index from key to list position. Both find
 * and store take the mutex and then pass through at_generation, which empties the cache for a
 * newer generation and turns away callers holding an older one.
 */
#include "core/dlna_server/content_directory/browse_cache.hpp"

namespace kal::core::dlna_server {

bool BrowseCache::at_generation(std::uint64_t generation) {
  if (generation < generation_) return false;
  if (generation > generation_) {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
    generation_ = generation;
  }
  return true;
}

std::optional<std::string> BrowseCache::find(std::string_view key, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!at_generation(generation)) return std::nullopt;
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  // Splicing moves the node without copying it, so the iterator in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->answer;
}

void BrowseCache::store(std::string key, std::uint64_t generation, std::string answer) {
  const std::size_t cost = key.size() + answer.size();
  if (cost > budget_) return;
  std::lock_guard lock(mutex_);
  if (!at_generation(generation) || index_.contains(key)) return;
  while (bytes_ + cost > budget_ && !entries_.empty()) {
    const Entry& last = entries_.back();
    bytes_ -= last.key.size() + last.answer.size();
    // The index key is a view into this entry's own string, so it must go before the entry does.
    index_.erase(last.key);
    entries_.pop_back();
  }
  entries_.push_front({std::move(key), std::move(answer)});
  index_.emplace(entries_.front().key, entries_.begin());
  bytes_ += cost;
}

std::size_t BrowseCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t BrowseCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace kal::core::dlna_server
