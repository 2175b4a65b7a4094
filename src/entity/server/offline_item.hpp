#pragma once
// One track of a media server kept for offline play, as listed to the user.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace kal::entity::server {

struct OfflineItem {
  std::string path;  // the track's remote path
  std::int64_t server_id = 0;
  bool ready = false;                // the download is done
  std::optional<std::int64_t> size;  // bytes
};

// {"path", "server_id", "ready", "size"}, all present; "size" is null while
// the track waits for its download.
void to_json(nlohmann::ordered_json& json, const OfflineItem& item);

}  // namespace kal::entity::server
