/*
 * Turns roles into their stored text and back, and builds the JSON of a profile. A role has two
 * spellings: the lower-case one of role_text and role_from_text, and the capitalised one that a
 * profile's JSON gets through the role's own to_json. They must not be mixed: role_from_text
 * matches exactly, so "Admin" gives nothing.
 */
#include "entity/profil/profil.hpp"

#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::entity::profil {

std::string_view role_text(ProfilRole role) noexcept {
  switch (role) {
    case ProfilRole::Admin: return "admin";
    case ProfilRole::Guest: return "guest";
    case ProfilRole::User: break;
  }
  // User and a value outside the enumeration both end here.
  return "user";
}

std::optional<ProfilRole> role_from_text(std::string_view text) noexcept {
  if (text == "user") return ProfilRole::User;
  if (text == "admin") return ProfilRole::Admin;
  if (text == "guest") return ProfilRole::Guest;
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& json, ProfilRole role) {
  switch (role) {
    case ProfilRole::Admin: json = "Admin"; return;
    case ProfilRole::Guest: json = "Guest"; return;
    case ProfilRole::User: break;
  }
  json = "User";
}

void to_json(nlohmann::ordered_json& json, const Profil& p) {
  json = nlohmann::ordered_json::object();
  json["id"] = p.id;
  json["name"] = p.name;
  json["avatar"] = p.avatar;
  json["color"] = p.color;
  json["bio"] = p.bio;
  // Goes through the role overload above, so the JSON holds a word and not the enumeration's
  // number.
  json["role"] = p.role;
  json["is_active"] = p.is_active;
  json["created_at"] = platform::json::format_datetime(p.created_at);
  if (p.updated_at)
    json["updated_at"] = platform::json::format_datetime(*p.updated_at);
  else
    json["updated_at"] = nullptr;
}

}  // namespace kal::entity::profil
