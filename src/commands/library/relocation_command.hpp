#pragma once
// Body of the library root relocation: the new root tested, the import
// guard held while every stored path moves. Blocking.
#include <cstdint>
#include <string>

#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The number of library files moved. Errors: "nouveau_dossier_introuvable"
// (not an absolute path to a directory), "deja_en_cours", and those of the
// relocation ("ancien_dossier_invalide", …).
Result<std::uint64_t> relocate_library_root(state::AppState& state, const std::string& old_root,
                                            const std::string& new_root);

}  // namespace kal::commands::library
