#pragma once
// The tables keyed by a file's path, across the program: whether a path is
// known, and the rewrite of one path to another. Stateless; blocking.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Transaction;
}

namespace kal::repository::library {

struct TrackPathRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The given paths that are a `path` of library_cache or of recent_files;
  // 500 paths per statement, none for an empty list.
  static DbResult<std::unordered_set<std::string>> known(platform::db::Executor ex,
                                                         const std::vector<std::string>& paths);
  // Rewrites `old_path` to `new_path` in library_files (with its file name),
  // library_cache, recent_files, track_liked and queue_tracks, stopping at
  // the first failure. Inside the caller's open transaction.
  static DbResult<void> repoint(platform::db::Transaction& tx, std::string_view old_path,
                                std::string_view new_path);
};

}  // namespace kal::repository::library
