#pragma once
// Media-server accounts as the rest of the program meets them: the kind of an
// account, its stored credentials, the client rebuilt from them, and the
// paths of remote tracks, "remote://{account}/{album id or _}/{song id}".
// No locks, no shared state.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dlna_client/server.hpp"
#include "core/jellyfin/server.hpp"
#include "core/subsonic/catalog.hpp"
#include "core/subsonic/client.hpp"
#include "core/subsonic/lyrics.hpp"
#include "core/subsonic/remote_song.hpp"
#include "platform/result.hpp"

namespace kal::core::remote {

class Kind {
 public:
  enum Value : std::uint8_t { Subsonic, Jellyfin, Dlna };
  constexpr Kind(Value value) noexcept : value_(value) {}  // NOLINT: a Kind is its value
  constexpr operator Value() const noexcept { return value_; }

  // "jellyfin" and "dlna" in any ASCII case; anything else, "" included, Subsonic.
  static Kind parse(std::string_view text) noexcept;

 private:
  Value value_;
};

// The optional credentials kept with an account. Never printed.
struct Stored {
  std::optional<std::string> token;    // Subsonic: MD5 of password + salt; Jellyfin: the login's token
  std::optional<std::string> salt;     // Subsonic
  std::optional<std::string> api_key;  // Subsonic or Jellyfin
  std::optional<std::string> user_id;  // Jellyfin
};

// A transcoded stream: the format and its bit rate in kbit/s.
using Transcode = jellyfin::client::Transcode;

// One client over one account.
class Backend {
 public:
  using Client = std::variant<subsonic::client::Server, jellyfin::client::Server, dlna_client::client::Server>;

  explicit Backend(Client client) : client_(std::move(client)) {}

  // The client of a stored account; "identifiants du serveur manquants"
  // when the credentials its kind needs are missing. Subsonic: the API key
  // wins over token and salt. Jellyfin: a user id, and the API key (flagged)
  // or the login token. DLNA: the address alone. Makes no request.
  static Result<Backend> restore(Kind kind, std::string url, std::string username, Stored stored);

  // The client of an add-server form: the credentials checked first (no
  // request on a refusal: "identifiant et mot de passe requis", "nom
  // d'utilisateur requis", "adresse du serveur vide"), then each candidate
  // address in turn, the last one's error kept. A schemeless address is
  // tried with https, then with http, unless https failed on the server's
  // certificate. Blocking.
  static Result<std::pair<Backend, subsonic::client::ServerInfo>> connect(
      Kind kind, std::string_view url, std::string_view username, const std::optional<std::string>& password,
      const std::optional<std::string>& api_key);

  // The kind's liveness request, a fresh summary of the server. Blocking.
  Result<subsonic::client::ServerInfo> ping() const;
  // The server's music folders (a DLNA server's top containers). Blocking.
  Result<std::vector<subsonic::client::MusicFolder>> music_folders() const;
  // The folders of `ids` (in the server's order; DLNA: in the order asked,
  // each looked up). Blocking.
  Result<std::vector<subsonic::client::MusicFolder>> folders_by_id(const std::vector<std::string>& ids) const;
  // Every song of folder `folder`, `progress` told the count found as it goes. Blocking.
  Result<std::vector<subsonic::catalog::RemoteSong>> all_songs(std::string_view folder,
                                                               const subsonic::catalog::Progress& progress) const;

  // The image of cover `id` at `size` pixels (a DLNA cover id is the
  // server's URL, rebased on the account's address): one GET of 20 s at most,
  // within the picture cap. None for any failure, a status outside 2xx, or
  // a Subsonic answer whose Content-Type is not "image/…". Never logs the
  // URL. Blocking.
  std::optional<std::vector<std::uint8_t>> cover_art(std::string_view id, std::uint32_t size) const;

  // The address a song is fetched from: Subsonic "stream" with "id", then
  // "format" = "raw", or the format and "maxBitRate"; Jellyfin's stream
  // address; a DLNA item's resource, browsed (never transcoded). It carries
  // the credentials: never log it. Blocking (DLNA only).
  Result<std::string> stream_url(std::string_view song_id, const std::optional<Transcode>& transcode) const;

  // The server's lyrics of a song: Jellyfin "/Audio/{id}/Lyrics" (a 404 is
  // none); Subsonic "getLyricsBySongId" when `song_lyrics`, then, with an
  // artist and a title, "getLyrics"; DLNA none without a request. A failed
  // request is its error text. Blocking.
  Result<std::optional<subsonic::lyrics::Lyrics>> lyrics(std::string_view song_id, std::string_view artist,
                                                          std::string_view title, bool song_lyrics) const;

  Kind kind() const noexcept;
  const Client& client() const noexcept { return client_; }
  Client& client() noexcept { return client_; }

 private:
  Client client_;
};

// The addresses a typed Subsonic or Jellyfin base is tried at: itself when
// it holds "://", else its https form, then its http form.
std::vector<std::string> scheme_candidates(std::string_view base);

// What the account check learns of one account within `probe_limit`.
struct Probe {
  std::int64_t account = 0;
  bool reachable = false;
  std::optional<std::string> unique_id;  // a UPnP server's UDN
};
inline constexpr std::chrono::milliseconds probe_limit{6'000};
// `restored` pinged, every request of it ending by `limit` (none at all
// when the account could not be rebuilt). Blocking, on the caller's thread.
Probe probe(std::int64_t account, const Result<Backend>& restored,
            std::chrono::milliseconds limit = probe_limit);

// The account id of a "remote://" path: its first component (up to the
// first "/", else the whole rest) read as a signed decimal 64-bit number (a
// leading "+" or "-" allowed); none for any other path, an empty or
// unreadable component, or an overflow.
std::optional<std::int64_t> account_of(std::string_view path) noexcept;
// account_of, 0 for none.
std::int64_t source_of(std::string_view path) noexcept;

// "remote://{account}/{album_id or _}/{id}".
std::string track_path(std::int64_t account, const subsonic::catalog::RemoteSong& song);

}  // namespace kal::core::remote
