#pragma once
// Paths of media-server tracks, "remote://<server id>/…/<song id>", what is
// downloaded for one of them, and the lyrics its server holds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/remote/remote.hpp"
#include "core/subsonic/lyrics.hpp"
#include "platform/result.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::service::external_server::track_service {

struct RemoteTrack {
  std::int64_t server_id = 0;
  std::string song_id;
  friend bool operator==(const RemoteTrack&, const RemoteTrack&) = default;
};

// The server id (the first component after "remote://", a signed 64-bit
// decimal, "+" allowed) and the song id (the last "/"-separated component
// of the rest, the whole rest when it has none; not empty); none for any
// other path. Never fails.
std::optional<RemoteTrack> parse(std::string_view path);

// What to download for one remote track, and under which file name in the
// account's folders of the stream cache and of the offline copies.
struct StreamRequest {
  std::int64_t server_id = 0;
  std::string song_id;
  std::string file_name;
  std::optional<core::remote::Transcode> transcode;
  std::optional<double> duration;             // seconds, from the library
  std::optional<std::uint64_t> expected_size;  // bytes of a transcoded MP3 stream
  bool dsd = false;                            // a DSF or DFF file in its own format
  friend bool operator==(const StreamRequest&, const StreamRequest&) = default;
};

// The account's part in a stream request.
struct AccountStream {
  core::remote::Kind kind = core::remote::Kind::Subsonic;
  std::optional<std::string> transcode_format;
  std::optional<std::int64_t> transcode_bitrate;  // kbit/s
};

// The library's part: the stored extension, duration (s) and bit rate (kbit/s).
struct TrackFacts {
  std::optional<std::string> extension;
  std::optional<double> duration;
  std::optional<std::int64_t> bitrate;
};

// An extension usable in a file name: 1 to 8 ASCII letters or digits, lower
// case; else "mp3".
std::string safe_extension(const std::optional<std::string>& extension);

// The request of `track`: a DLNA account is never transcoded; with a format
// the name is "<id>-<kbps>.<format>" (192 kbit/s when the account sets
// none), else "<id>.<extension>". The expected size only for MP3 at a rate
// the account sets, with a known duration. Pure.
StreamRequest request_for(const RemoteTrack& track, const AccountStream& account, const TrackFacts& facts);

// `file_name` in `folder` / `server_id`, when it stays one name directly in
// that folder; else "chemin distant invalide".
Result<std::filesystem::path> file_in(const std::filesystem::path& folder, std::int64_t server_id,
                                      std::string_view file_name);

// Lyrics a media server holds for one of its tracks.
using ServerLyrics = core::subsonic::lyrics::Lyrics;

// The lyrics of a "remote://" track from its media server; none for a local
// path, an unknown or disabled account, or a failed call. Never fails.
using ServerLyricsFn = std::function<std::optional<ServerLyrics>(
    platform::db::Pool& pool, const std::string& path, const std::string& artist, const std::string& title)>;
std::optional<ServerLyrics> server_lyrics(platform::db::Pool& pool, const std::string& path,
                                          const std::string& artist, const std::string& title);
// Replaces the lookup (an empty function puts the built-in one back).
void set_server_lyrics(ServerLyricsFn lookup);

}  // namespace kal::service::external_server::track_service
