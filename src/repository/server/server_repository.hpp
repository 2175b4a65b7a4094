#pragma once
// Statements of the media-server store on the tables that carry track paths.
// Stateless; blocking; errors are the database layer's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "entity/server/server_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::server {

struct ServerRepository {
  // For each path in order, deletes its rows from queue_tracks, track_liked,
  // offline_tracks and library_cache, one statement each, with no enclosing
  // transaction: the first failure stops and is returned, the deletions made
  // so far stay. An empty list deletes nothing.
  static platform::db::DbResult<void> purge_paths(platform::db::Executor ex, std::span<const std::string> paths);
  // The account of that id; none when there is no such row.
  static platform::db::DbResult<std::optional<entity::server::ServerView>> find_one(platform::db::Executor ex,
                                                                                    std::int64_t id);
};

}  // namespace kal::repository::server
