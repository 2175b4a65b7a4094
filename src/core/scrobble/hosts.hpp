#pragma once
// The web addresses of the two scrobbling services: one process-wide value,
// set once at start (and by tests) before the first delivery.
#include <string>
#include <string_view>

namespace kal::core::scrobble {

struct Hosts {
  std::string lastfm_api = "https://ws.audioscrobbler.com";  // + "/2.0/"
  std::string lastfm_auth = "https://www.last.fm";           // the authorisation page
  std::string listenbrainz_api = "https://api.listenbrainz.org";  // + "/1"
};

// The current value (the defaults until set). Any thread.
Hosts hosts();
// Replaces it. Any thread.
void set_hosts(Hosts value);

// Whether `base` may receive credentials: an https URL, or http to a
// loopback literal (127.0.0.0/8, [::1]); no user info, query or fragment.
bool allowed_base(std::string_view base);

}  // namespace kal::core::scrobble
