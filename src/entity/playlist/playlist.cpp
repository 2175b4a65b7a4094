/*
 * Converts playlists and likes to JSON and reads the payloads for creating and updating a
 * playlist. The writers replace the caller's value; the readers pass each member to a RecordReader
 * and let its finish call deliver either the filled payload or an error.
 */
#include "entity/playlist/playlist.hpp"

#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/record.hpp"

namespace kal::entity::playlist {

void to_json(nlohmann::ordered_json& json, const Playlist& p) {
  json = nlohmann::ordered_json::object();
  json["id"] = p.id;
  json["profil_id"] = p.profil_id;
  json["library_id"] = p.library_id;
  json["name"] = p.name;
  json["description"] = p.description;
  json["color"] = p.color;
  json["icon"] = p.icon;
  json["cover"] = p.cover;
  json["track_count"] = p.track_count;
  json["duration"] = p.duration;
  json["position"] = p.position;
  json["is_smart"] = p.is_smart;
  json["is_mix"] = p.is_mix;
  json["pinned"] = p.pinned;
  json["server_id"] = p.server_id;
  json["source_id"] = p.source_id;
  // Both playlist dates are already text in the record and go out unchanged, unlike the like's
  // created_at, which is a Timestamp and has to be formatted.
  json["created_at"] = p.created_at;
  json["updated_at"] = p.updated_at;
}

void to_json(nlohmann::ordered_json& json, const TrackLiked& like) {
  json = nlohmann::ordered_json::object();
  json["id"] = like.id;
  json["library_cache_id"] = like.library_cache_id;
  json["path"] = like.path;
  json["created_at"] = platform::json::format_datetime(like.created_at);
}

Result<CreatePlaylistPayload> read_json(const nlohmann::ordered_json& json,
                                        std::type_identity<CreatePlaylistPayload>) {
  CreatePlaylistPayload p;
  platform::json::RecordReader r(json, "struct CreatePlaylistPayload");
  // The order of these calls matters as well as the names, because the payload may come as an
  // array: in [1, "Road", null, "red", "star", null, 0] the second value is the name and the last
  // the source_id. Swapping two calls would swap their values without changing the keyed form.
  r.field("profil_id", p.profil_id)
      .field("name", p.name)
      .field("description", p.description)
      .field("color", p.color)
      .field("icon", p.icon)
      .field("server_id", p.server_id)
      .field("source_id", p.source_id);
  return r.finish(std::move(p));
}

Result<UpdatePlaylistPayload> read_json(const nlohmann::ordered_json& json,
                                        std::type_identity<UpdatePlaylistPayload>) {
  UpdatePlaylistPayload p;
  platform::json::RecordReader r(json, "struct UpdatePlaylistPayload");
  // The id comes first here, so an array for an update starts with the playlist's id, where one
  // for a creation starts with profil_id.
  r.field("id", p.id)
      .field("name", p.name)
      .field("description", p.description)
      .field("color", p.color)
      .field("icon", p.icon);
  return r.finish(std::move(p));
}

}  // namespace kal::entity::playlist
