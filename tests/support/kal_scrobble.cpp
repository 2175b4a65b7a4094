// A process that plays the part of the program for the scrobbling kill test:
// opens the database, records `count` listens of profile 2 (the library files
// /music/0.flac ...) at `from` + i, then flushes every queue.
//   kal_scrobble DATABASE BASE FROM COUNT
// The built-in Last.fm pair is "appkey"/"appsecret".
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/scrobble/hosts.hpp"
#include "core/scrobble/lastfm.hpp"
#include "service/scrobble/scrobble_service.hpp"
#include "state/app_state.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kal_scrobble DATABASE BASE FROM COUNT\n");
    return 2;
  }
  auto state = kal::state::AppState::open(std::string("sqlite:") + argv[1] + "?mode=rwc");
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().text().c_str());
    return 1;
  }
  kal::core::scrobble::set_hosts({argv[2], argv[2], argv[2]});
  kal::core::scrobble::lastfm::set_builtin_values("appkey", "appsecret");
  const std::int64_t from = std::stoll(argv[3]);
  const int count = std::stoi(argv[4]);
  namespace scrobble_service = kal::service::scrobble_service;
  for (int i = 0; i < count; ++i) {
    scrobble_service::listen(state->pool, 2, "/music/" + std::to_string(i) + ".flac", from + i);
  }
  scrobble_service::flush_all(state->pool);
  return 0;
}
