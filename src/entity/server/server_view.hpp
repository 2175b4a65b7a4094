#pragma once
// A media-server account as the services and the user interface see it,
// without its credentials; the local libraries that mirror its folders; the
// access row its client is rebuilt from.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kal::entity::server {

// One media_servers row, credentials left out. Field order is the JSON order.
struct ServerView {
  std::int64_t id = 0;
  std::string kind;  // "subsonic", "jellyfin" or "dlna" as stored
  std::string name;
  std::string url;
  std::string username;
  bool enabled = true;  // a disabled account keeps its rows but is not reached
  std::optional<std::string> server_type;
  std::optional<std::string> server_version;
  bool open_subsonic = false;
  std::string extensions;  // OpenSubsonic extension names, comma-separated
  std::optional<std::string> transcode_format;
  std::optional<std::int64_t> transcode_bitrate;  // kbit/s
  bool pin_playlists = false;
  std::optional<std::string> device_id;  // a UPnP server's UDN
  std::optional<std::string> last_sync_at;
  std::string created_at;
};

// The credential row of one account. Never serialised, never logged.
struct ServerAccess {
  std::string kind;
  std::string url;
  std::string username;
  std::optional<std::string> token;
  std::optional<std::string> salt;
  std::optional<std::string> api_key;
  std::optional<std::string> user_id;
};

// A local library bound to one remote music folder.
struct ServerLibrary {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> remote_folder_id;
  std::int64_t total_tracks = 0;
};

// An account followed by its libraries.
struct ServerEntry {
  ServerView server;
  std::vector<ServerLibrary> libraries;
};

// The sixteen keys in field order; absent optionals are null.
void to_json(nlohmann::ordered_json& json, const ServerView& view);
// {"id", "name", "remote_folder_id", "total_tracks"}.
void to_json(nlohmann::ordered_json& json, const ServerLibrary& library);
// The account's keys followed by "libraries".
void to_json(nlohmann::ordered_json& json, const ServerEntry& entry);

}  // namespace kal::entity::server
