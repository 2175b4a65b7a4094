#pragma once
// Moves a library root: every stored path under the old root (folders, files,
// file cache, album folders, queue, recent files, likes, of every library and
// profile) is rewritten under the new root in one write transaction.
#include <cstdint>
#include <string_view>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::library {

// Final "/" characters dropped from both roots; an old root that is nothing
// else ("", "/", "//") is refused with "ancien_dossier_invalide", since it
// would match every path. Answers the number of library_files rows moved.
// Errors: "transaction : {}", "{table}.{column} : {}", "validation : {}".
// Holds the database's write lock for the seven statements; the caller holds
// the import guard. The move of the root is told (moved_paths) once
// committed. Blocking.
Result<std::uint64_t> relocate_prefix(platform::db::Pool& pool, std::string_view old_root, std::string_view new_root);

}  // namespace kal::service::library
