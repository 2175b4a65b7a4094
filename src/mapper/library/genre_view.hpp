#pragma once
// The genre cards of the genre page and of the genre mixes.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kal::mapper::library {

struct GenreView {
  std::string name;  // the spelling most of the genre's tracks carry
  std::int64_t total_albums = 0;
  std::int64_t total_tracks = 0;
  std::vector<std::string> covers;       // at most 4, best first
  std::vector<std::string> top_artists;  // at most 3, best first
  std::optional<std::string> last_played_at;  // as stored
};

// One genre offered as a mix.
struct GenreMix {
  std::string nom;
  std::int64_t titres = 0;    // tracks
  std::int64_t artistes = 0;  // distinct main artists
};

// The 6 keys in field order; last_played_at null when absent.
void to_json(nlohmann::ordered_json& json, const GenreView& genre);
// {"nom", "titres", "artistes"}.
void to_json(nlohmann::ordered_json& json, const GenreMix& mix);

}  // namespace kal::mapper::library
