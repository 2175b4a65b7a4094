/*
 * Answers a library's genre cards, and the genres large enough for a mix, from reads on the pool.
 * The cards need three reads run side by side: the counts on the calling thread, the covers and
 * leading artists as blocking tasks that fill locals of the same call. The lists are joined to the
 * counts only once both tasks have ended.
 */
#include "commands/library/genre_command.hpp"

#include <array>
#include <exception>
#include <future>
#include <optional>

#include "platform/runtime/runtime.hpp"
#include "repository/library/library_genre_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryGenreRepository;

namespace {

// Both thresholds must be met: forty tracks by four artists make no mix.
constexpr std::int64_t mix_min_tracks = 30;
constexpr std::int64_t mix_min_artists = 5;

}  // namespace

Result<std::vector<mapper::library::GenreView>> get_genres(const state::AppState& state, std::int64_t library_id) {
  const auto& pool = state.pool;
  // The covers and the leading artists are read beside the counts, each on a
  // connection of its own.
  repository::library::GenreKeyLists covers, artists;
  std::array<std::future<void>, 2> lists = {
      platform::runtime::run_blocking(
          [&] { covers = LibraryGenreRepository::find_genre_covers(pool, library_id); }),
      platform::runtime::run_blocking(
          [&] { artists = LibraryGenreRepository::find_genre_artists(pool, library_id); }),
  };
  // An exception from the counts is held back, since unwinding at once would destroy covers and
  // artists while the tasks may still write to them.
  std::exception_ptr thrown;
  std::optional<platform::db::DbResult<std::vector<mapper::library::GenreView>>> genres;
  try {
    genres.emplace(LibraryGenreRepository::find_genre_counts(pool, library_id));
  } catch (...) {
    thrown = std::current_exception();
  }
  // Both lists write into this frame: they end before anything is returned.
  for (auto& part : lists) part.wait();
  if (thrown) std::rethrow_exception(thrown);
  // wait() only blocks; get() rethrows what a task threw, so a half-filled list is never attached.
  for (auto& part : lists) part.get();
  auto& g = *genres;
  if (!g) return fail("Failed to get genres: " + g.error().text());
  LibraryGenreRepository::attach_genre_lists(*g, std::move(covers), std::move(artists));
  return std::move(*g);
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
