#pragma once
// The Subsonic client's readers: the base address, the answer's envelope,
// the probe answer and the music folders, and how failure texts are sorted.
// Pure functions, no sockets.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::subsonic::client {

// What a probe learns about a server.
struct ServerInfo {
  std::optional<std::string> server_type;
  std::optional<std::string> server_version;
  bool open_subsonic = false;
  std::vector<std::string> extensions;  // OpenSubsonic extension names
  std::optional<std::string> display_name;
  std::optional<std::string> unique_id;

  friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

// One music folder of a server.
struct MusicFolder {
  std::string id;
  std::string name;

  friend bool operator==(const MusicFolder&, const MusicFolder&) = default;
};

// The typed address without blanks around it, trailing "/", then a trailing
// "/rest" and "/app" (ASCII case ignored), then trailing "/" again.
std::string trim_base(std::string_view typed);

// The object under "subsonic-response" when its "status" is "ok"; else the
// French text of its error code (or its message), or "ce n'est pas un
// serveur Subsonic" for a value without that object.
Result<nlohmann::ordered_json> unwrap_response(nlohmann::ordered_json value);

// True for a failure that says the server could not be reached (so the
// action is worth keeping for later): a text beginning "serveur : HTTP" or
// holding "injoignable", "téléchargement interrompu" or "téléchargement
// figé". False for every other text, a refusal by the server among them.
bool is_unreachable(std::string_view failure) noexcept;

// An id in an answer as text: a JSON number as the writer prints it, a
// non-empty string unchanged; none for anything else.
std::optional<std::string> id_of(const nlohmann::ordered_json& value);

// The probe answer ("ping"): type, version ("serverVersion", else the
// protocol's "version"), the OpenSubsonic flag; no extensions.
ServerInfo parse_info(const nlohmann::ordered_json& answer);

// The folders at "/musicFolders/musicFolder": elements without an id
// skipped, a blank name replaced by the id.
std::vector<MusicFolder> parse_folders(const nlohmann::ordered_json& answer);

}  // namespace kal::core::subsonic::client
