#pragma once
// Paths of media-server tracks, "remote://<server id>/…/<song id>", what is
// downloaded for one of them, and the lyrics its server holds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/remote/remote.hpp"
#include "core/subsonic/lyrics.hpp"
#include "platform/result.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::core::podcast::download {
class Download;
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

// How long preparation waits for a download: mode 1 for its first 256 KiB,
// mode 2 for the whole file. Process-wide; tests shorten them.
struct Waits {
  std::chrono::nanoseconds head = std::chrono::seconds(30);
  std::chrono::nanoseconds whole = std::chrono::seconds(600);
};
Waits& waits();
inline constexpr std::uint64_t head_bytes = 262'144;

// The request of a remote path from its account and the library's rows:
// "chemin distant invalide", "serveur supprimé", "serveur désactivé" or a
// database error's text. Blocking.
Result<StreamRequest> stream_request(platform::db::Pool& pool, std::string_view path);

// The download of `request` into `target`: the running one of that target,
// else a new one from the account's stream address, `on_done` run after a
// complete download. Fails with the account's or the address's text.
// Blocking (a DLNA address is browsed).
Result<std::shared_ptr<core::podcast::download::Download>> start_download(
    platform::db::Pool& pool, const StreamRequest& request, const std::filesystem::path& target,
    std::function<void()> on_done);

// Makes a "remote://" track playable from a local file registered for its
// path: its offline copy, its complete stream-cache file, else a download
// into the cache, waited for by `mode` (0: not at all; 1: its first 256 KiB,
// or all of a DSD file; 2: all). Any other path succeeds at once. Blocking,
// on the caller's pool thread.
Result<void> prepare(platform::db::Pool& pool, const std::string& path, std::uint8_t mode);

// The server's lyrics behind `server_lyrics`: the account must be enabled
// and not a DLNA one; a failed request is logged and gives none. Blocking.
std::optional<core::subsonic::lyrics::Lyrics> ask_server_lyrics(platform::db::Pool& pool, const std::string& path,
                                                                 const std::string& artist, const std::string& title);

// Whether an account's "extensions" text lists "songLyrics".
bool offers_song_lyrics(std::string_view extensions);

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
