#pragma once
// Statements of the media-server store on the tables that carry track paths.
// Stateless; blocking; errors are the database layer's.
#include <span>
#include <string>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::server {

struct ServerRepository {
  // For each path in order, deletes its rows from queue_tracks, track_liked,
  // offline_tracks and library_cache, one statement each, with no enclosing
  // transaction: the first failure stops and is returned, the deletions made
  // so far stay. An empty list deletes nothing.
  static platform::db::DbResult<void> purge_paths(platform::db::Executor ex, std::span<const std::string> paths);
};

}  // namespace kal::repository::server
