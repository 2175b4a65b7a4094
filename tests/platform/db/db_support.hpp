/*
 * Gives the database tests a pool on a real file, with the write-ahead journal and the settings
 * they expect of it. program_options builds those settings; open_pool opens a pool with them and
 * turns a failed opening into an exception.
 */
#pragma once
// Opening test databases on real files.
#include <filesystem>
#include <string>

#include "platform/db/options.hpp"
#include "platform/db/pool.hpp"
#include "platform/sqlite/wal_write_buffer.hpp"

namespace kal::test {

// The options the program opens its database with, on `file`.
inline platform::db::ConnectOptions program_options(const std::filesystem::path& file) {
  // mode=rwc creates a missing file, but not a missing parent directory.
  auto options = platform::db::ConnectOptions::from_url("sqlite:" + file.string() + "?mode=rwc").value();
  options.pragma("journal_mode", "WAL")
      .pragma("synchronous", "NORMAL")
      .pragma("cache_size", "-64000")
      .pragma("temp_store", "MEMORY");
  options.vfs = platform::sqlite::wal_write_buffer_vfs;
  return options;
}

inline std::shared_ptr<platform::db::Pool> open_pool(const std::filesystem::path& file,
                                                     platform::db::PoolOptions pool_options = {}) {
  auto pool = platform::db::Pool::open(program_options(file), pool_options);
  if (!pool) throw std::runtime_error(pool.error().text());
  return *pool;
}

}  // namespace kal::test
