/*
 * Answers track rows as JSON, either for one playlist or for a list of paths. A playlist that is
 * not smart, or has no rules, is read straight from its items. For the others the smart engine
 * gives the track ids, the rows are fetched by those ids, arrange_by puts them back in the
 * engine's order, and spread_mix then thins a mix by artist. Rows are moved from step to step, so
 * a vector handed on must not be read again.
 */
#include "commands/playlist/playlist_view_command.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/playlist/playlist_item_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "service/playlist/smart_port.hpp"

namespace kal::commands::playlist {

namespace db = platform::db;
using mapper::library::TrackListView;

namespace {

// The prefix goes before a serialisation error, so it reads like the database errors of the same
// command.
Result<handler::JsonText> answer(std::string_view prefix, std::span<const TrackListView> rows) {
  auto text = mapper::library::track_list_json(rows);
  if (!text) return fail(std::string(prefix) + text.error());
  return handler::JsonText{std::move(*text)};
}

struct SmartRow {
  std::optional<std::string> rules;
  bool is_mix = false;
};

}  // namespace

std::vector<TrackListView> arrange_by(std::vector<TrackListView> rows, std::span<const std::string> keys,
                                      ArrangeKey field) {
  // The views point into the caller's keys, which must stay unchanged until the sort order is
  // built.
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(keys.size());
  // A repeated key overwrites its earlier position: keys a, b, a give a = 2 and b = 1, so the row
  // of b comes first.
  for (std::size_t i = 0; i < keys.size(); ++i) position[keys[i]] = i;
  const auto rank = [&](const TrackListView& row) {
    const auto it = position.find(field == ArrangeKey::id ? row.id : row.path);
    // keys.size() is one more than the highest real position, which places unlisted rows after all
    // listed ones.
    return it == position.end() ? keys.size() : it->second;
  };
  // Ranks are computed while the rows are still whole, since rank reads their id or path. Sorting
  // small pairs then leaves a single move per row.
  std::vector<std::pair<std::size_t, std::size_t>> order(rows.size());  // (rank, index)
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = {rank(rows[i]), i};
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TrackListView> out;
  out.reserve(rows.size());
  for (const auto& [r, i] : order) out.push_back(std::move(rows[i]));
  return out;
}

// For example, a count of 30 gives size 30 and 180 candidates, a count of 500 gives size 500 and
// 1200 candidates, and a count of 0 gives size 1 and 6 candidates.
MixLimits mix_limits(bool has_block, std::optional<std::int64_t> count) {
  MixLimits limits;
  if (!has_block) return limits;
  if (count) limits.size = *count >= 2 ? *count : 1;
  // The minimum is taken before multiplying, so a huge count cannot overflow the product. A block
  // without a count arrives here with size 50 and asks for 300.
  limits.candidates = 6 * std::min<std::int64_t>(limits.size, 200);
  return limits;
}

// The result can hold fewer than `size` rows: rows skipped by the cap are not taken up again, even
// when places remain.
std::vector<TrackListView> spread_mix(std::vector<TrackListView> rows, std::int64_t size) {
  // Keys view the rows' own ids: the rows move only once the walk is done.
  std::unordered_map<std::string_view, std::int64_t> per_artist;
  for (const auto& row : rows)
    if (row.artist_id) per_artist.try_emplace(*row.artist_id, 0);
  const auto artists = std::max<std::int64_t>(static_cast<std::int64_t>(per_artist.size()), 1);
  // Integer ceiling, then the floor of 3: size 50 with 10 artists gives 5 each, while 40 artists
  // would give 2 and are raised to 3.
  const std::int64_t cap = std::max<std::int64_t>((size + artists - 1) / artists, 3);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < rows.size() && static_cast<std::int64_t>(kept.size()) < size; ++i) {
    if (const auto& artist = rows[i].artist_id) {
      // The first loop entered each artist with 0, so this lookup finds an existing counter and
      // adds no key.
      auto& taken = per_artist[*artist];
      if (taken >= cap) continue;
      ++taken;
    }
    kept.push_back(i);
  }
  std::vector<TrackListView> out;
  out.reserve(kept.size());
  for (std::size_t i : kept) out.push_back(std::move(rows[i]));
  return out;
}

Result<handler::JsonText> get_playlist_tracks_view(const state::AppState& state, std::int64_t playlist_id) {
  auto& pool = *state.pool;
  // The is_smart filter means that a plain playlist and an unknown id both give no row, and both
  // take the item path below.
  auto smart = db::Query("SELECT rules, is_mix FROM playlists WHERE id = ? AND is_smart = 1")
                   .bind(playlist_id)
                   .fetch_optional<SmartRow>(pool, [](const db::Row& row) -> db::DbResult<SmartRow> {
                     SmartRow s;
                     db::RowReader r(row);
                     r("rules", s.rules)("is_mix", s.is_mix);
                     if (!r) return db::fail(r.error());
                     return s;
                   });
  if (!smart) return fail("Lecture de la playlist : " + smart.error().text());
  if (!*smart || !(*smart)->rules) {
    auto items = repository::playlist::PlaylistItemRepository::find_track_views(pool, playlist_id);
    if (!items) return fail("Pistes de la playlist : " + items.error().text());
    return answer("Pistes de la playlist : ", *items);
  }

  const std::string& rules = *(*smart)->rules;
  const auto port = service::playlist::smart_port();
  // The rules are checked before their limit is read or the engine runs, so unreadable rules end
  // here with their own message.
  if (auto checked = port->check(rules); !checked) return fail("Règles illisibles : " + checked.error());
  const auto block = port->limit(rules);
  const MixLimits limits = mix_limits(block.has_value(), block ? block->count : std::nullopt);
  const bool mix = (*smart)->is_mix;
  auto source = repository::playlist::PlaylistRepository::source_of(pool, playlist_id);
  if (!source) return fail(source.error().text());
  // Only a mix overrides the limit, asking for more tracks than it will show so that spread_mix
  // has some to skip. Other smart playlists pass no override, as does a mix without a limit block.
  auto found = port->evaluate(pool, rules, mix ? limits.candidates : std::nullopt, playlist_id, *source);
  if (!found) return fail(std::move(found.error()));
  std::vector<std::string> ids;
  ids.reserve(found->size());
  for (auto& track : *found) ids.push_back(std::move(track.library_track_id));
  if (ids.empty()) return handler::JsonText{"[]"};
  auto rows = repository::library::LibraryTrackRepository::find_views_by_ids(pool, ids);
  if (!rows) return fail("Pistes de la playlist : " + rows.error().text());
  auto arranged = arrange_by(std::move(*rows), ids, ArrangeKey::id);
  // Comes after arrange_by because spread_mix keeps the earliest rows of each artist, which must
  // be the first in the engine's order.
  if (mix) arranged = spread_mix(std::move(arranged), limits.size);
  return answer("Pistes de la playlist : ", arranged);
}

Result<handler::JsonText> get_tracks_view_by_paths(const state::AppState& state,
                                                   const std::vector<std::string>& paths) {
  if (paths.empty()) return handler::JsonText{"[]"};
  auto rows = repository::library::LibraryTrackRepository::find_views_by_paths(*state.pool, paths);
  if (!rows) return fail("Pistes par chemin : " + rows.error().text());
  // The rows are matched by path here, so the answer follows the caller's list whatever order the
  // query returned.
  const auto arranged = arrange_by(std::move(*rows), paths, ArrangeKey::path);
  return answer("Pistes par chemin : ", arranged);
}

}  // namespace kal::commands::playlist
