#pragma once
// The Jellyfin client of one account, as a stored account rebuilds it.
#include <string>

namespace kal::core::jellyfin::client {

struct Server {
  std::string base;     // with a scheme, no trailing "/"
  std::string token;    // the access token, or the API key
  std::string user_id;  // the server-side user of every library request
  bool api_key = false;  // `token` is the account's API key, not a login token

  friend bool operator==(const Server&, const Server&) = default;
};

}  // namespace kal::core::jellyfin::client
