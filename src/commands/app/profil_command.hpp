#pragma once
// Bodies of the profile commands and of the avatar import. Blocking (they run
// as tasks of the blocking pool); errors are the commands' own texts.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "entity/profil/profil.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::app {

// The argument "payload" of create_profile.
struct CreateProfilPayload {
  std::string name;
  std::optional<std::string> avatar;  // absent or null: none
  std::string color;
};

// The argument "payload" of update_profile.
struct UpdateProfilPayload {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> avatar;
  std::string color;
};

// Required members checked, types checked, other members ignored.
Result<CreateProfilPayload> read_json(const nlohmann::ordered_json& json, std::type_identity<CreateProfilPayload>);
Result<UpdateProfilPayload> read_json(const nlohmann::ordered_json& json, std::type_identity<UpdateProfilPayload>);

// The active profiles by id. Error: "Failed to get profils : " + database error.
Result<std::vector<entity::profil::Profil>> get_all_profiles(const state::AppState& state);

// Active or not. Error: "Failed to get profil : " + database error.
Result<entity::profil::Profil> get_profile(const state::AppState& state, std::int64_t profil_id);

// Both refuse, before touching the database: a name that is empty or longer
// than 100 characters once trimmed of White_Space ("Le nom du profil est
// obligatoire", "Le nom du profil dépasse 100 caractères"), and an avatar that
// is neither none nor one of the program's avatar files
// (avatar_helper::is_ours): "Avatar refusé : " + the path, cut after 200
// characters with "…". The name is stored trimmed; the colour unchecked.

// A new active 'user' profile; the stored record.
// Error: "Failed to create profil : " + database error.
Result<entity::profil::Profil> create_profile(const state::AppState& state, CreateProfilPayload payload);

// Name, avatar and colour; the stored record. The previous avatar file is
// removed (when it is the program's own and no profile names it any more)
// only after the update succeeded. Error: "Failed to update profil : " +
// database error.
Result<entity::profil::Profil> update_profile(const state::AppState& state, UpdateProfilPayload payload);

// Refuses id 1 with "Impossible de supprimer le profil administrateur"
// before touching the database. A missing id is no error. The avatar file
// goes after the delete succeeded, as in update_profile.
// Error: "Failed to delete profil : " + database error.
Result<void> delete_profile(const state::AppState& state, std::int64_t profil_id);

// The picture at `source` made a 512 × 512 JPEG "<uuid v4>.jpg" in the
// avatars folder (mode 0700); its full path (invalid UTF-8 replaced by
// U+FFFD). Errors: "image illisible : " + the reason (missing, not a regular
// file, a format the program does not decode, undecodable or too large
// content), or the system's or encoder's text alone.
Result<std::string> profile_avatar_import(const std::string& source);

}  // namespace kal::commands::app
