#pragma once
// The sidebar's cover mosaics: one record per collection and the choice of
// its covers. Reads only; logs nothing.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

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

// The covers of the first 200 tracks the smart engine finds for the rules
// (their own limit, the playlist's source), in the engine's order; tracks
// without a cover give none. Anything that fails (unreadable rules, the
// source lookup, the engine, the cover read) gives none. Blocking.
std::vector<std::string> smart_covers(platform::db::Pool& pool, std::int64_t playlist_id,
                                      std::string_view rules);

// One record per playlist of the profile that is not a mix ("playlist:<id>",
// in the order the database gives them), then "liked" and "recent"; of
// `source_id`, or without one of this computer and the enabled media
// servers. A smart playlist without rules counts as a plain one. Errors:
// "Playlists : {}", "Pochettes : {}" (a plain playlist's, the likes' or the
// recent files' covers). Blocking.
Result<std::vector<CollectionCovers>> get_sidebar_covers(const state::AppState& state, std::int64_t profil_id,
                                                         std::optional<std::int64_t> source_id);

}  // namespace kal::commands::playlist
