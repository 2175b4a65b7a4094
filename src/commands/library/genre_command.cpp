#include "commands/library/genre_command.hpp"

#include "repository/library/library_genre_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryGenreRepository;

namespace {

constexpr std::int64_t mix_min_tracks = 30;
constexpr std::int64_t mix_min_artists = 5;

}  // namespace

Result<std::vector<mapper::library::GenreView>> get_genres(const state::AppState& state, std::int64_t library_id) {
  auto genres = LibraryGenreRepository::find_all_genres(state.pool, library_id);
  if (!genres) return fail("Failed to get genres: " + genres.error().text());
  return std::move(*genres);
}

Result<std::vector<mapper::library::GenreMix>> get_mix_genres(const state::AppState& state,
                                                               std::int64_t library_id) {
  auto rows = LibraryGenreRepository::find_mix_genres(state.pool, library_id, mix_min_tracks, mix_min_artists);
  if (!rows) return fail("get_mix_genres: " + rows.error().text());
  std::vector<mapper::library::GenreMix> out;
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back({std::move(row.name), row.tracks, row.artists});
  return out;
}

}  // namespace kal::commands::library
