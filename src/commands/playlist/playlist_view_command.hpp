#pragma once
// Library track rows for a playlist (plain, smart or mix) and for a list of
// paths, in their order. Blocking (a few statements on the pool).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/handler/command.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playlist {

// Which field of a row arrange_by matches against its keys.
enum class ArrangeKey { id, path };

// `rows` in the order of `keys` (a key's last position wins), stably; rows
// whose key is not listed come last in the order they came.
std::vector<mapper::library::TrackListView> arrange_by(std::vector<mapper::library::TrackListView> rows,
                                                       std::span<const std::string> keys, ArrangeKey field);

// The size N of a mix and the number of candidates its engine is asked for:
// no limit block gives N = 50 and no override; a count gives max(count, 1)
// (a count under 2 counts 1), else 50; the candidates are 6 × N, at most
// 1200, when the block exists.
struct MixLimits {
  std::int64_t size = 50;
  std::optional<std::int64_t> candidates;
};
MixLimits mix_limits(bool has_block, std::optional<std::int64_t> count);

// The first `size` rows with at most ceil(size / artists), but at least 3,
// per artist (artists: the distinct artist ids, at least 1); rows without an
// artist are never skipped. One walk, in the rows' order.
std::vector<mapper::library::TrackListView> spread_mix(std::vector<mapper::library::TrackListView> rows,
                                                       std::int64_t size);

// Errors: "Lecture de la playlist : {}", "Règles illisibles : {}", the bare
// source lookup error, the engine's text, "Pistes de la playlist : {}".
Result<handler::JsonText> get_playlist_tracks_view(const state::AppState& state, std::int64_t playlist_id);
// Error: "Pistes par chemin : {}".
Result<handler::JsonText> get_tracks_view_by_paths(const state::AppState& state,
                                                   const std::vector<std::string>& paths);

}  // namespace kal::commands::playlist
