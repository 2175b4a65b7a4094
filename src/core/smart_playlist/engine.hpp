#pragma once
// Runs a smart playlist against the library database: the tracks that a
// definition selects, as playlist rows, and how many tracks its conditions
// match. One read-only statement per call on a connection of the pool; no
// transaction, no lock, nothing logged. Blocking: call from the blocking pool.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/smart_playlist/rules.hpp"
#include "mapper/playlist/playlist_track_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/query.hpp"
#include "platform/result.hpp"

namespace kal::core::smart_playlist::engine {

// The cap of a definition without its own positive count.
inline constexpr std::size_t default_cap = 5000;

// Binds `binds` to `query` in list order: null, integer, a number as REAL, a
// text as TEXT.
void bind_args(platform::db::Query& query, std::span<const Bind> binds);

// The matching tracks as rows of playlist `playlist_id` (0 for a preview),
// with playlist_item_id and sort_index 0; of the libraries of `source` when
// given (0: this computer, a library without server id included; otherwise
// the libraries of that media server). At most the definition's positive
// count, else at most default_cap. Compile errors pass unchanged; a database
// failure is "Évaluation des règles : {error}".
Result<std::vector<mapper::playlist::PlaylistTrackView>> evaluate(platform::db::Pool& pool,
                                                                  const SmartRules& rules,
                                                                  std::int64_t playlist_id,
                                                                  std::optional<std::int64_t> source);

// The number of tracks the conditions match, the limit block left aside.
// Compile errors pass unchanged; a database failure is "Comptage : {error}".
Result<std::int64_t> count(platform::db::Pool& pool, const SmartRules& rules,
                           std::optional<std::int64_t> source);

}  // namespace kal::core::smart_playlist::engine
