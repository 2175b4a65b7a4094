#pragma once
// What one import or single-file save works with: where covers go and the
// program's database pool; and the row of an imported folder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "entity/library/library_dir.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::library::import {

struct LibrarySaveContext {
  std::filesystem::path covers_dir;
  std::shared_ptr<platform::db::Pool> pool;
};

// covers_dir: the application data directory's "covers" ("covers" when the
// data directory is not absolute). Never fails.
LibrarySaveContext create_context(std::shared_ptr<platform::db::Pool> pool);

// The library's row of that exact path, created (active, recursive, watched,
// named after the last component or "Unknown") when missing. Errors: "Failed
// to find directory: {}" for the lookup, the database's text for the insert.
// Blocking (two statements at most, each on its own pooled connection).
Result<entity::library::LibraryDir> find_or_create_dir(platform::db::Pool& pool, std::int64_t library_id,
                                                       std::string_view path);

}  // namespace kal::service::library::import
