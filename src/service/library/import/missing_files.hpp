#pragma once
// Takes out of the catalogue the files of one library folder that are gone
// from disk.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::library::import {

// Whether `path`'s leading components are all those of `folder` (whole
// components; a trailing separator does not count; a path lies under itself).
bool path_under(std::string_view path, std::string_view folder);

// The walk's files as the catalogue stores paths (valid UTF-8 only), as
// views into `files`.
std::unordered_set<std::string_view> listed_paths(const std::vector<std::filesystem::path>& files);

// Deletes, in one write transaction, the library's file rows under `folder`
// that the walk did not list (outside `unreadable_dirs`) and that are absent
// from disk now (lstat gives ENOENT or ENOTDIR: a file saved beside the
// import since the walk stays), then the empty albums, and recounts the
// library. A walk that listed nothing removes nothing. Errors: "Fichiers
// connus : {}", "Transaction : {}", "Retrait d'un fichier : {}", "Albums
// vides : {}", the recount's text, "Validation : {}". Blocking.
Result<void> remove_missing_files(platform::db::Pool& pool, std::int64_t library_id, std::string_view folder,
                                  const std::vector<std::filesystem::path>& files,
                                  const std::vector<std::filesystem::path>& unreadable_dirs);

}  // namespace kal::service::library::import
