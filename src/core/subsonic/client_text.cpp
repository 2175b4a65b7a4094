#include "core/subsonic/client_text.hpp"

#include "platform/json/json.hpp"

namespace kal::core::subsonic::client {

bool is_unreachable(std::string_view failure) noexcept {
  if (failure.starts_with("serveur : HTTP")) return true;
  for (std::string_view mark : {"injoignable", "téléchargement interrompu", "téléchargement figé"})
    if (failure.find(mark) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> id_of(const nlohmann::ordered_json& value) {
  if (value.is_number()) return value.dump();
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace kal::core::subsonic::client
