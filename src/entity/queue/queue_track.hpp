#pragma once
// One entry of a profile's play queue, and the whole queue as read back.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/result.hpp"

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

  bool operator==(const QueueTrack&) const = default;
};

// {"queueId", "profilId", "position", "path", "title", "artist", "duration",
// "cover"}, all present; none, and a duration that is not finite, are null.
void to_json(nlohmann::ordered_json& json, const QueueTrack& track);
// An object with those keys (unknown ones ignored; the last three may be
// absent or null), or an array of exactly eight values in that order.
Result<QueueTrack> read_json(const nlohmann::ordered_json& json, std::type_identity<QueueTrack>);

struct QueueStateView {
  std::int64_t profil_id = 0;
  std::int32_t current_index = -1;
  bool is_shuffled = false;
  std::string repeat_mode = "off";
  std::vector<QueueTrack> tracks;
};

// {"profilId", "currentIndex", "isShuffled", "repeatMode", "tracks"}.
void to_json(nlohmann::ordered_json& json, const QueueStateView& view);

}  // namespace kal::entity::queue
