#pragma once
// A profile: one user of the program. Most tables carry the id of the
// profile that owns their rows.
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kal::entity::profil {

// Stored as 'user', 'admin', 'guest'; in JSON "User", "Admin", "Guest".
enum class ProfilRole { User, Admin, Guest };

using DateTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct Profil {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> avatar;  // as a rule the path of an imported avatar file
  std::string color;
  std::optional<std::string> bio;
  ProfilRole role = ProfilRole::User;
  bool is_active = false;
  DateTime created_at{};
  std::optional<DateTime> updated_at;
};

// The stored text of a role, and the role of a stored text (exact, lower
// case); nothing for any other text.
std::string_view role_text(ProfilRole role) noexcept;
std::optional<ProfilRole> role_from_text(std::string_view text) noexcept;

// "User", "Admin" or "Guest".
void to_json(nlohmann::ordered_json& json, ProfilRole role);
// The nine keys in field order, all present; dates RFC 3339 UTC with "Z".
void to_json(nlohmann::ordered_json& json, const Profil& profil);

}  // namespace kal::entity::profil
