#include "commands/library/stats_command.hpp"

#include "repository/library/library_stats_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryStatsRepository;

namespace {

template <class T>
T or_default(platform::db::DbResult<T> r) {
  return r ? std::move(*r) : T{};
}

}  // namespace

Result<mapper::library::LibraryStats> get_library_stats(const state::AppState& state, std::int64_t library_id) {
  auto totals = LibraryStatsRepository::get_totals(state.pool, library_id);
  if (!totals) return fail("stats: " + totals.error().text());
  mapper::library::LibraryStats s;
  s.total_tracks = totals->total_tracks;
  s.total_duration_sec = totals->total_duration_sec;
  s.total_size_bytes = totals->total_size_bytes;
  s.avg_bitrate = totals->avg_bitrate;
  s.total_play_count = totals->total_play_count;
  s.total_albums = or_default(LibraryStatsRepository::count_albums(state.pool, library_id));
  s.total_artists = or_default(LibraryStatsRepository::count_artists(state.pool, library_id));
  s.total_genres = or_default(LibraryStatsRepository::count_genres(state.pool, library_id));
  s.formats = or_default(LibraryStatsRepository::get_formats(state.pool, library_id));
  s.quality_hires = or_default(LibraryStatsRepository::count_hires(state.pool, library_id));
  s.quality_lossless = or_default(LibraryStatsRepository::count_lossless(state.pool, library_id));
  s.quality_lossy = s.total_tracks - s.quality_hires - s.quality_lossless;
  s.top_genres = or_default(LibraryStatsRepository::get_top_genres(state.pool, library_id));
  s.top_artists = or_default(LibraryStatsRepository::get_top_artists(state.pool, library_id));
  s.top_played = or_default(LibraryStatsRepository::get_top_played(state.pool, library_id));
  return s;
}

}  // namespace kal::commands::library
