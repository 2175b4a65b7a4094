#pragma once
// What the playlists ask of the smart-playlist engine over a stored rules
// text, installed at start once the engine exists. Until then the stand-ins
// only check that the text is JSON and find no track.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapper/playlist/playlist_track_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::playlist {

// The limit block of a rules text.
struct SmartLimit {
  std::optional<std::int64_t> count;
  std::optional<std::string> sort;  // a field key, or "random"
  bool desc = false;
};

struct SmartPort {
  // Whether `rules` is a readable definition; the error is the reader's own
  // message.
  std::function<Result<void>(std::string_view rules)> check;
  // The limit block; none when the rules have none (or cannot be read).
  std::function<std::optional<SmartLimit>(std::string_view rules)> limit;
  // The matching tracks, at most `count` when given (in place of the block's
  // own count), as rows of playlist `playlist_id`; of the libraries of
  // `source` when given. Blocking.
  std::function<Result<std::vector<mapper::playlist::PlaylistTrackView>>(
      platform::db::Pool&, std::string_view rules, std::optional<std::int64_t> count,
      std::int64_t playlist_id, std::optional<std::int64_t> source)>
      evaluate;
  // The number of matching tracks, the limit block left aside. Blocking.
  std::function<Result<std::int64_t>(platform::db::Pool&, std::string_view rules,
                                     std::optional<std::int64_t> source)>
      count;
};

// The stand-ins: check parses the JSON, limit reads its "limit" member,
// evaluate answers no track, count fails "Comptage : moteur de règles absent".
SmartPort inert_smart_port();

// Replaces the port (start-up; tests); an empty member keeps its stand-in.
// Any thread.
void install_smart_port(SmartPort port);
std::shared_ptr<const SmartPort> smart_port();

}  // namespace kal::service::playlist
