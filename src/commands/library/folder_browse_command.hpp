#pragma once
// Body of list_directory: one level of a library folder, its audio files
// joined with the catalogue and its sub-folders with their previews. Reads
// only; blocking (file system and pool).
#include <cstdint>
#include <string>
#include <vector>

#include "mapper/library/dir_entry.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Errors: "Failed to get dirs: {}", "Invalid path: {}", "Accès refusé : ce
// dossier n'est pas dans la bibliothèque", "Failed to read directory: {}".
Result<std::vector<mapper::library::DirEntry>> list_directory(const state::AppState& state, std::int64_t library_id,
                                                              const std::string& path);

}  // namespace kal::commands::library
