#pragma once
// The Jellyfin client of one account: the record a stored account rebuilds,
// and its requests through the program-wide HTTP client (client.cpp). Every
// request blocks on the caller's thread (a pool task) and fails with the
// French texts callers pass on unchanged. No token, stream URL or login body
// ever reaches a log line or an error text.
#include <nlohmann/json_fwd.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/subsonic/client_text.hpp"
#include "platform/result.hpp"

namespace kal::core::jellyfin::client {

using subsonic::client::MusicFolder;
using subsonic::client::ServerInfo;

// Query pairs, sent in order, form-encoded.
using Query = std::span<const std::pair<std::string, std::string>>;

// A transcoded stream: the format ("mp3", "opus", …) and its bit rate in kbit/s.
struct Transcode {
  std::string format;
  std::int64_t kbps = 0;
};

struct Server {
  std::string base;     // with a scheme, no trailing "/"
  std::string token;    // the access token, or the API key
  std::string user_id;  // the server-side user of every library request
  bool api_key = false;  // `token` is the account's API key, not a login token

  // `base` + `path` with `query` then "api_key" = token: for the downloader
  // and the player. Fails with the URL parser's text.
  Result<std::string> url(std::string_view path, Query query = {}) const;

  // One request (30 s, bodies up to 64 MiB) authorised by the token in the
  // header, its answer read by `read`. `body`, when given, goes as JSON.
  Result<nlohmann::ordered_json> send(std::string_view method, std::string_view path, Query query,
                                      const nlohmann::ordered_json* body) const;
  Result<nlohmann::ordered_json> get(std::string_view path, Query query = {}) const;

  // "/Audio/{id}/stream?static=true", or with `transcode`
  // "/Audio/{id}/stream.{format}?audioCodec=…&audioBitRate={bit/s}&static=false";
  // the id and the format each one encoded path segment.
  Result<std::string> stream_url(std::string_view song_id, const std::optional<Transcode>& transcode) const;

  // POST "/Playlists/{id}" with "Name" when a name is given and "Ids" when
  // a list is given; the answer is dropped.
  Result<void> update_playlist(std::string_view playlist_id, const std::optional<std::string>& name,
                               const std::optional<std::vector<std::string>>& song_ids) const;

  // "/System/Info" read by `info_of`.
  Result<ServerInfo> ping() const;

  // The music views of "/Users/{user}/Views", read by `parse_views`.
  Result<std::vector<MusicFolder>> music_folders() const;

  // One candidate address: an absolute URL ("adresse du serveur invalide")
  // whose "/System/Info/Public" (10 s, no credentials) is an object with an
  // "Id" ("ce n'est pas un serveur Jellyfin"); its summary.
  static Result<ServerInfo> connect(const std::string& candidate);

  // Logs in at `candidate`: with `api_key` the user named `username` (ASCII
  // case ignored) in "/Users" (10 s); without, "/Users/AuthenticateByName"
  // with `password` (15 s). `username` is already trimmed.
  static Result<Server> login(std::string candidate, std::string_view username,
                              const std::optional<std::string>& password, const std::optional<std::string>& api_key);

  friend bool operator==(const Server&, const Server&) = default;
};

}  // namespace kal::core::jellyfin::client
