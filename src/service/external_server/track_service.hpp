#pragma once
// Paths of media-server tracks: "remote://<server id>/…/<song id>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kal::service::external_server::track_service {

struct RemoteTrack {
  std::int64_t server_id = 0;
  std::string song_id;
  friend bool operator==(const RemoteTrack&, const RemoteTrack&) = default;
};

// The server id (the first segment after "remote://", a signed 64-bit
// decimal) and the song id (the last "/"-separated segment of the rest, not
// empty); none for any other path. Never fails.
std::optional<RemoteTrack> parse(std::string_view path);

}  // namespace kal::service::external_server::track_service
