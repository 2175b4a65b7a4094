/*
 * Runs the four searches in turn and joins their results into one list: tracks, then albums,
 * artists and composers. The requested limit is first split into a share per category. The first
 * failing search ends the call, and the results already gathered are dropped.
 */
#include "commands/library/search_command.hpp"

#include <algorithm>
#include <iterator>

#include "repository/library/artist_repository.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/library/search_support.hpp"
#include "service/library/composer/composer.hpp"

namespace kal::commands::library {

namespace repo = repository::library;
using mapper::library::SearchResult;

SearchLimits search_limits(std::optional<std::int64_t> limit) {
  // Clamping comes first, which also keeps the products below from overflowing.
  const std::int64_t l = std::clamp<std::int64_t>(limit.value_or(10), 0, max_limit);
  // A limit of 10 gives 5, 3, 2 and 2. The shares may add up to more than the limit, and a limit
  // of 0 still allows one album, one artist and one composer.
  return {(l + 1) / 2, std::max<std::int64_t>(1, 3 * l / 10), std::max<std::int64_t>(1, 2 * l / 10),
          std::max<std::int64_t>(1, 2 * l / 10)};
}

Result<std::vector<SearchResult>> search(const state::AppState& state, const std::string& query,
                                         std::optional<std::int64_t> limit, std::int64_t profil_id,
                                         std::optional<std::int64_t> source_id) {
  const SearchLimits limits = search_limits(limit);
  const repo::SearchPatterns pattern = repo::search_patterns(query);
  auto out = repo::LibraryTrackRepository::search(state.pool, pattern, limits.tracks, source_id, profil_id);
  if (!out) return fail("Failed to search tracks: " + out.error().text());
  auto append = [&](auto&& rows) { std::move(rows.begin(), rows.end(), std::back_inserter(*out)); };
  auto albums = repo::LibraryAlbumRepository::search(state.pool, pattern, limits.albums, source_id, profil_id);
  if (!albums) return fail("Failed to search albums: " + albums.error().text());
  append(*albums);
  auto artists = repo::ArtistRepository::search(state.pool, pattern, limits.artists, source_id, profil_id);
  if (!artists) return fail("Failed to search artists: " + artists.error().text());
  append(*artists);
  // Takes the raw query, unlike the three searches above, which share the prepared pattern.
  auto composers =
      service::library::composer::search(state.pool, query, limits.composers, profil_id, source_id);
  if (!composers) return fail("Failed to search composers: " + composers.error().text());
  append(*composers);
  return std::move(*out);
}

}  // namespace kal::commands::library
