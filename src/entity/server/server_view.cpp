/*
 * Writes media-server accounts and their local libraries as JSON. An entry is flat: its account's
 * keys stand at the top level and "libraries" is added beside them, so a new account key must not
 * take that name.
 */
#include "entity/server/server_view.hpp"

#include "platform/json/json.hpp"

namespace kal::entity::server {

void to_json(nlohmann::ordered_json& json, const ServerView& view) {
  json = nlohmann::ordered_json::object();
  json["id"] = view.id;
  json["kind"] = view.kind;
  json["name"] = view.name;
  json["url"] = view.url;
  json["username"] = view.username;
  json["enabled"] = view.enabled;
  json["server_type"] = view.server_type;
  json["server_version"] = view.server_version;
  json["open_subsonic"] = view.open_subsonic;
  json["extensions"] = view.extensions;
  json["transcode_format"] = view.transcode_format;
  json["transcode_bitrate"] = view.transcode_bitrate;
  json["pin_playlists"] = view.pin_playlists;
  json["device_id"] = view.device_id;
  json["last_sync_at"] = view.last_sync_at;
  json["created_at"] = view.created_at;
}

void to_json(nlohmann::ordered_json& json, const ServerLibrary& library) {
  json = nlohmann::ordered_json::object();
  json["id"] = library.id;
  json["name"] = library.name;
  json["remote_folder_id"] = library.remote_folder_id;
  json["total_tracks"] = library.total_tracks;
}

void to_json(nlohmann::ordered_json& json, const ServerEntry& entry) {
  // Must come first: this call replaces `json` with a new object, which would wipe out "libraries"
  // if that were set before it.
  to_json(json, entry.server);
  // Each library goes through its own to_json.
  json["libraries"] = entry.libraries;
}

}  // namespace kal::entity::server
