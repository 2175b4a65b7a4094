#pragma once
// Paths of media-server tracks: "remote://<server id>/…/<song id>".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kal::platform::db {
class Pool;
}

namespace kal::service::external_server::track_service {

struct RemoteTrack {
  std::int64_t server_id = 0;
  std::string song_id;
  friend bool operator==(const RemoteTrack&, const RemoteTrack&) = default;
};

// The server id (the first segment after "remote://", a signed 64-bit
// decimal, "+" or "-" allowed before it) and the song id (the last "/"-separated segment of the rest, not
// empty); none for any other path. Never fails.
std::optional<RemoteTrack> parse(std::string_view path);

// Lyrics a media server holds for one of its tracks.
struct ServerLyrics {
  std::optional<std::string> plain;
  std::optional<std::string> synced;
};

// The lyrics of a "remote://" track from its media server; none for a local
// path, an unknown or disabled account, or a failed call. Never fails.
using ServerLyricsFn = std::function<std::optional<ServerLyrics>(
    platform::db::Pool& pool, const std::string& path, const std::string& artist, const std::string& title)>;
std::optional<ServerLyrics> server_lyrics(platform::db::Pool& pool, const std::string& path,
                                          const std::string& artist, const std::string& title);
// Replaces the lookup (an empty function puts the built-in one back).
void set_server_lyrics(ServerLyricsFn lookup);

}  // namespace kal::service::external_server::track_service
