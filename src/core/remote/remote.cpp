#include "core/remote/remote.hpp"

#include <fmt/core.h>

#include <charconv>

namespace kal::core::remote {

// Only ASCII case is ignored and the words compared against must be lower case. Anything
// unrecognised, even empty text, becomes Subsonic.
Kind Kind::parse(std::string_view text) noexcept {
  const auto is = [text](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (is("jellyfin")) return Jellyfin;
  if (is("dlna")) return Dlna;
  return Subsonic;
}

Result<Backend> Backend::restore(Kind kind, std::string url, std::string username, Stored stored) {
  constexpr std::string_view missing = "identifiants du serveur manquants";
  switch (kind) {
    case Kind::Subsonic: {
      using subsonic::client::Auth;
      if (stored.api_key)
        return Backend(subsonic::client::Server{std::move(url), Auth{Auth::ApiKey{std::move(*stored.api_key)}}});
      // Token and salt are useful only as a pair; one alone counts as missing credentials.
      if (stored.token && stored.salt)
        return Backend(subsonic::client::Server{
            std::move(url), Auth{Auth::Token{std::move(username), std::move(*stored.token), std::move(*stored.salt)}}});
      return fail(std::string(missing));
    }
    case Kind::Jellyfin: {
      if (!stored.user_id) return fail(std::string(missing));
      // The token starts empty and is filled below. An API key is preferred and sets the flag that
      // tells it apart from a session token.
      jellyfin::client::Server server{std::move(url), {}, std::move(*stored.user_id), false};
      if (stored.api_key) {
        server.token = std::move(*stored.api_key);
        server.api_key = true;
      } else if (stored.token) {
        server.token = std::move(*stored.token);
      } else {
        return fail(std::string(missing));
      }
      return Backend(std::move(server));
    }
    case Kind::Dlna:
      return Backend(dlna_client::client::Server{std::move(url)});
  }
  return fail(std::string(missing));
}

Kind Backend::kind() const noexcept {
  // The numbers follow the order of the types in client_, so reordering the variant means changing
  // them here.
  switch (client_.index()) {
    case 1:
      return Kind::Jellyfin;
    case 2:
      return Kind::Dlna;
    default:
      return Kind::Subsonic;
  }
}

std::optional<std::int64_t> account_of(std::string_view path) noexcept {
  constexpr std::string_view prefix = "remote://";
  if (!path.starts_with(prefix)) return std::nullopt;
  std::string_view id = path.substr(prefix.size());
  id = id.substr(0, id.find('/'));
  // from_chars takes a "-" but no "+".
  if (id.starts_with('+')) {
    id.remove_prefix(1);
    // Without this "+-5" would be read as -5.
    if (id.starts_with('-')) return std::nullopt;
  }
  if (id.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  // The whole segment must be a number in range: "12x" and an overflowing value both give nothing.
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

// Paths that name no account share the value 0.
std::int64_t source_of(std::string_view path) noexcept { return account_of(path).value_or(0); }

std::string track_path(std::int64_t account, const subsonic::catalog::RemoteSong& song) {
  // "_" fills the album's place so that the song id stays the third part.
  return fmt::format("remote://{}/{}/{}", account, song.album_id ? std::string_view(*song.album_id) : "_", song.id);
}

}  // namespace kal::core::remote
