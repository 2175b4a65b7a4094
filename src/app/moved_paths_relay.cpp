/*
 * Listens for file moves and passes them on in two steps: first the player's announced next track
 * is given its new path, then the page receives the moved files and folders as JSON.
 */
#include "app/moved_paths_relay.hpp"

#include "core/audio_player/preload.hpp"
#include "helper/event/moved_paths.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"

namespace kal::app {

namespace {

namespace moved_paths = helper::event::moved_paths;
using platform::json::Json;

// A move from a.flac to b.flac becomes the inner array ["a.flac","b.flac"]. No pairs give an empty
// array, not null, so the page can loop over it unchecked.
Json pairs_json(const moved_paths::PathPairs& pairs) {
  Json list = Json::array();
  for (const auto& [from, to] : pairs) list.push_back(Json::array({from, to}));
  return list;
}

}  // namespace

void relay_moved_paths(platform::shell::App& app) {
  moved_paths::set_listener([&app](const moved_paths::Moves& moves) {
    if (const auto next = core::audio_player::preload::announced_next())
      if (auto now = moves.map(*next)) (void)core::audio_player::preload::repoint(*next, std::move(*now));
    Json payload = Json::object();
    payload["files"] = pairs_json(moves.files);
    payload["folders"] = pairs_json(moves.folders);
    auto text = platform::json::dump(payload);
    // The next track is already repointed here, so a payload that cannot be written costs the page
    // its notice but not the player its path.
    if (!text) {
      log::warn("Déplacements non signalés à la page : {}", text.error());
      return;
    }
    app.emit("paths-moved", *text);
  });
}

}  // namespace kal::app
