#pragma once
// How the media-server clients' failure texts are told apart.
#include <string_view>

namespace kal::core::subsonic::client {

// True for a failure that says the server could not be reached (so the
// action is worth keeping for later): a text beginning "serveur : HTTP" or
// holding "injoignable", "téléchargement interrompu" or "téléchargement
// figé". False for every other text, a refusal by the server among them.
bool is_unreachable(std::string_view failure) noexcept;

}  // namespace kal::core::subsonic::client
