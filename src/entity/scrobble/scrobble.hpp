#pragma once
// Records of the scrobbling tables: an account of a profile on one service,
// one listen as queued and as sent, and the account summary the page shows.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.hpp"

namespace kal::entity::scrobble {

// One row of scrobble_accounts. `token` and `api_secret` hold their stored
// forms (a keyring reference, an encrypted text, or a legacy clear value).
struct ScrobbleAccount {
  std::string service;  // "listenbrainz" or "lastfm"
  std::string token;
  std::string user_name;
  bool now_playing = true;
  std::optional<std::string> api_key;
  std::optional<std::string> api_secret;
};

// One play. Artist and title are never empty.
struct Listen {
  std::string artist;
  std::string title;
  std::optional<std::string> album;
  std::optional<std::int64_t> duration_ms;
  std::int64_t listened_at = 0;  // Unix seconds
};

// What the page shows of a connected account; never a credential.
struct ScrobbleStatus {
  std::string user_name;
  bool now_playing = true;
  std::int64_t pending = 0;
  bool own_key = false;
};

// {"user_name", "now_playing", "pending", "own_key"} in that order.
void to_json(platform::json::Json& json, const ScrobbleStatus& status);

}  // namespace kal::entity::scrobble
