#pragma once
// What the Subsonic client's answers and failure texts are read for.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::subsonic::client {

// True for a failure that says the server could not be reached (so the
// action is worth keeping for later): a text beginning "serveur : HTTP" or
// holding "injoignable", "téléchargement interrompu" or "téléchargement
// figé". False for every other text, a refusal by the server among them.
bool is_unreachable(std::string_view failure) noexcept;

// An id in an answer as text: a JSON number as the writer prints it, a
// non-empty string unchanged; none for anything else.
std::optional<std::string> id_of(const nlohmann::ordered_json& value);

}  // namespace kal::core::subsonic::client
