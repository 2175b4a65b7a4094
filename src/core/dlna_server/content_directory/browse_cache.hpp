#pragma once
// Finished Browse answers, each under the whole request that asked for it
// and the library's generation it was read at. An answer of another
// generation is never given: the first sight of a newer one drops them all.
// Bounded in bytes, the least recently used dropped first. Any thread.
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kal::core::dlna_server {

class BrowseCache {
 public:
  explicit BrowseCache(std::size_t byte_budget = 8 * 1024 * 1024) : budget_(byte_budget) {}

  // The answer kept for `key` at `generation`.
  std::optional<std::string> find(std::string_view key, std::uint64_t generation);
  // Keeps `answer`, unless a newer generation was seen already or it alone
  // passes the budget.
  void store(std::string key, std::uint64_t generation, std::string answer);

  std::size_t size() const;
  std::size_t bytes() const;

 private:
  struct Entry {
    std::string key, answer;
  };
  // Drops everything kept when `generation` is newer; false when it is older.
  bool at_generation(std::uint64_t generation);

  mutable std::mutex mutex_;
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::uint64_t generation_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace kal::core::dlna_server
