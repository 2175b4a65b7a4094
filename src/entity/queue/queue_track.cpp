#include "entity/queue/queue_track.hpp"

#include <cmath>

#include "platform/json/json.hpp"

namespace kal::entity::queue {

void to_json(nlohmann::ordered_json& json, const QueueTrack& track) {
  json = nlohmann::ordered_json::object();
  json["queueId"] = track.queue_id;
  json["profilId"] = track.profil_id;
  json["position"] = track.position;
  json["path"] = track.path;
  json["title"] = track.title;
  json["artist"] = track.artist;
  if (track.duration && std::isfinite(*track.duration))
    json["duration"] = *track.duration;
  else
    json["duration"] = nullptr;
  json["cover"] = track.cover;
}

}  // namespace kal::entity::queue
