#pragma once
// One entry of a profile's play queue as read back for the player.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace kal::entity::queue {

struct QueueTrack {
  std::string queue_id;  // made by the user interface
  std::int64_t profil_id = 0;
  std::int32_t position = 0;
  std::string path;  // local, remote or podcast episode
  std::string title;
  std::optional<std::string> artist;
  std::optional<double> duration;  // seconds
  std::optional<std::string> cover;
};

// {"queueId", "profilId", "position", "path", "title", "artist", "duration",
// "cover"}, all present; none, and a duration that is not finite, are null.
void to_json(nlohmann::ordered_json& json, const QueueTrack& track);

}  // namespace kal::entity::queue
