#include "entity/playlist/playlist.hpp"

#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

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

}  // namespace kal::entity::playlist
