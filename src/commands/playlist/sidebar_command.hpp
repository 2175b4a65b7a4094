#pragma once
// The sidebar's cover mosaics: one record per collection and the choice of
// its covers.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kal::commands::playlist {

// The covers of one sidebar collection.
struct CollectionCovers {
  std::string key;                  // "playlist:<id>", "liked" or "recent"
  std::vector<std::string> covers;  // at most 4, all different, in the collection's order
};

// {"key", "covers"}; no covers give [].
void to_json(nlohmann::ordered_json& json, const CollectionCovers& covers);

// The first four different texts of `covers` in their order (exact byte
// comparison); the rest is not read. Never fails.
std::vector<std::string> distinct(std::vector<std::string> covers);

}  // namespace kal::commands::playlist
