#pragma once
// The files that the analyser refused, kept for the life of the process with
// their stamp and message, so that a file refused before and unchanged since
// is refused again without being read. Nothing of it is stored. Any thread.
#include <atomic>
#include <cstddef>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "service/library/import/analysis.hpp"

namespace kal::service::library::import {

class FailedFiles {
 public:
  // Past this many paths, all are forgotten before the next is kept.
  static constexpr std::size_t capacity = 100000;

  // The message kept for `path` when its stamp is `now`.
  std::optional<std::string> find(std::string_view path, const FileStamp& now) const;
  // Whether a failure is kept for `path` (whatever its stamp).
  bool holds(std::string_view path) const;
  void remember(std::string_view path, const FileStamp& stamp, std::string_view message);
  void forget(std::string_view path);
  bool empty() const noexcept { return count_.load(std::memory_order_relaxed) == 0; }

 private:
  struct Entry {
    FileStamp stamp;
    std::string message;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::atomic<std::size_t> count_{0};
};

// The one of the process.
FailedFiles& failed_files();

}  // namespace kal::service::library::import
