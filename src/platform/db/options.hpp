#pragma once
// What a connection is opened with, and how the pool behaves.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/error.hpp"

namespace kal::platform::db {

class Checkpointer;

enum class OpenMode { ReadOnly, ReadWrite, ReadWriteCreate, Memory };

struct ConnectOptions {
  std::string filename;  // file path; ":memory:" for a private in-memory database
  OpenMode mode = OpenMode::ReadWrite;
  bool shared_cache = false;
  bool immutable = false;
  std::string vfs;  // empty: the default one
  // PRAGMAs run in this order on every new connection, before its first use.
  std::vector<std::pair<std::string, std::string>> pragmas{{"foreign_keys", "ON"}};
  std::chrono::milliseconds busy_timeout{5000};
  std::size_t statement_cache_capacity = 100;
  int variable_limit = 32766;  // SQLITE_LIMIT_VARIABLE_NUMBER
  // When set, every connection reports its commits to it (its WAL hook).
  std::shared_ptr<Checkpointer> checkpointer;

  // Parses "sqlite:PATH[?k=v&…]" ("sqlite://PATH" too). Known keys: mode
  // (ro, rw, rwc, memory), cache (shared, private), immutable (true, false,
  // 1, 0), vfs. An empty path or ":memory:" is an in-memory database. The
  // path is taken as written (no percent decoding).
  static DbResult<ConnectOptions> from_url(std::string_view url);

  // Sets a PRAGMA, replacing an earlier value of the same name in place;
  // "journal_mode" always goes first.
  ConnectOptions& pragma(std::string_view name, std::string_view value);

  bool in_memory() const { return mode == OpenMode::Memory || filename.empty() || filename == ":memory:"; }
};

struct PoolOptions {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30000};
  std::chrono::milliseconds idle_timeout{10 * 60 * 1000};
  std::chrono::milliseconds max_lifetime{30 * 60 * 1000};
  bool test_before_acquire = true;
};

}  // namespace kal::platform::db
