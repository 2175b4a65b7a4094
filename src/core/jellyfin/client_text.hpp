#pragma once
// The Jellyfin client's pure pieces: the base address, the Authorization
// header, the reading of an answer, the probe summary, the music views, the
// login answers and the playlist body. No sockets, no environment.
#include <nlohmann/json_fwd.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/subsonic/client_text.hpp"
#include "platform/curl/client.hpp"
#include "platform/result.hpp"

namespace kal::core::jellyfin::client {

using subsonic::client::MusicFolder;
using subsonic::client::ServerInfo;

// The typed address without Unicode white space around it and trailing "/",
// then a trailing "/web" (ASCII case ignored), then trailing "/" again. No
// scheme is added.
std::string trim_base(std::string_view typed);

// The device name as the header carries it: control characters (C0, DEL,
// C1) dropped, `"` turned into `'`.
std::string header_device(std::string_view name);

// `MediaBrowser Client="Kalvestra", Device="…", DeviceId="…", Version="…"`
// and `, Token="…"` when a token is given. `device` is the raw name: the
// header shows it cleaned, the id is the MD5 of "kalvestra-{device}".
// Control characters of the token are dropped (no header can carry them).
std::string authorization_text(std::string_view device, std::string_view version,
                               const std::optional<std::string_view>& token);

// An exchange's outcome as JSON: "serveur injoignable : {}" when nothing or
// a cut body came, "réponse du serveur trop grande" over the cap, then 404
// "élément introuvable sur le serveur", 401 "identifiant, mot de passe ou
// jeton refusé", another status outside 2xx "serveur : HTTP {}"; a blank
// body is null, a body that is not JSON "ce n'est pas un serveur Jellyfin".
Result<nlohmann::ordered_json> read(const std::expected<platform::curl::Response, platform::curl::TransferError>& outcome);

// The same for a status and a body already read.
Result<nlohmann::ordered_json> read_answer(long status, std::string_view body);

// Type "jellyfin", the version from the string "Version", nothing else.
ServerInfo info_of(const nlohmann::ordered_json& system_info);

// The public system information names a Jellyfin server: an object with "Id".
bool is_public_info(const nlohmann::ordered_json& answer);

// The "Items" of "/Users/{id}/Views" whose "CollectionType" is exactly
// "music" and "Id" a string; the name "Name" when a string, else "Musique".
std::vector<MusicFolder> parse_views(const nlohmann::ordered_json& answer);

// The "Id" of the first user of a "/Users" answer named `username` (ASCII
// case ignored): "utilisateur sans identifiant" when it is not a string,
// "utilisateur introuvable sur ce serveur" when nobody has that name.
Result<std::string> user_of(const nlohmann::ordered_json& users, std::string_view username);

// The access token and user id of an AuthenticateByName answer: "le serveur
// n'a pas rendu de jeton", "le serveur n'a pas rendu l'utilisateur". An
// empty token is taken.
Result<std::pair<std::string, std::string>> login_of(const nlohmann::ordered_json& answer);

// The body of a playlist update: "Name" when given, "Ids" when given.
nlohmann::ordered_json playlist_body(const std::optional<std::string>& name,
                                     const std::optional<std::vector<std::string>>& song_ids);

}  // namespace kal::core::jellyfin::client
