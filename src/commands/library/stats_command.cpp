/*
 * Gathers the figures of one library by running several statements at once and filling a single
 * result. Four background parts each write their own members of it, so no lock is needed, while
 * the calling thread reads the totals. The totals are copied in only after every part has ended.
 */
#include "commands/library/stats_command.hpp"

#include <array>
#include <exception>
#include <future>
#include <optional>

#include "platform/runtime/runtime.hpp"
#include "repository/library/library_stats_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryStatsRepository;

namespace {

// Turns a failed statement into an empty value, which is why a failed part cannot be told from an
// empty library.
template <class T>
T or_default(platform::db::DbResult<T> r) {
  return r ? std::move(*r) : T{};
}

}  // namespace

Result<mapper::library::LibraryStats> get_library_stats(const state::AppState& state,
                                                        std::int64_t library_id) {
  const auto& pool = state.pool;
  mapper::library::LibraryStats s;
  // The four longest statements run beside the totals, each on a connection
  // of its own; the short ones share the fourth.
  std::array<std::future<void>, 4> parts = {
      platform::runtime::run_blocking(
          [&] { s.formats = or_default(LibraryStatsRepository::get_formats(pool, library_id)); }),
      platform::runtime::run_blocking(
          [&] { s.top_artists = or_default(LibraryStatsRepository::get_top_artists(pool, library_id)); }),
      platform::runtime::run_blocking(
          [&] { s.total_artists = or_default(LibraryStatsRepository::count_artists(pool, library_id)); }),
      platform::runtime::run_blocking([&] {
        s.total_albums = or_default(LibraryStatsRepository::count_albums(pool, library_id));
        s.total_genres = or_default(LibraryStatsRepository::count_genres(pool, library_id));
        s.top_genres = or_default(LibraryStatsRepository::get_top_genres(pool, library_id));
        s.top_played = or_default(LibraryStatsRepository::get_top_played(pool, library_id));
      }),
  };
  std::exception_ptr thrown;
  std::optional<platform::db::DbResult<repository::library::LibraryTotals>> totals;
  // An exception is held back here because the parts refer to locals of this function, which must
  // not be unwound while they run.
  try {
    totals.emplace(LibraryStatsRepository::get_totals(pool, library_id));
  } catch (...) {
    thrown = std::current_exception();
  }
  // Every part writes into `s`: all of them end before anything is returned.
  for (auto& part : parts) part.wait();
  if (thrown) std::rethrow_exception(thrown);
  // Rethrows what a part threw. It has to follow the waits: leaving at the first throw would
  // destroy the result while later parts still write to it.
  for (auto& part : parts) part.get();
  auto& t = *totals;
  if (!t) return fail("stats: " + t.error().text());
  s.total_tracks = t->total_tracks;
  s.total_duration_sec = t->total_duration_sec;
  s.total_size_bytes = t->total_size_bytes;
  s.avg_bitrate = t->avg_bitrate;
  s.total_play_count = t->total_play_count;
  s.quality_hires = t->quality_hires;
  s.quality_lossless = t->quality_lossless;
  // The remainder of the same totals: 100 tracks with 20 hires and 50 lossless leave 30 lossy.
  s.quality_lossy = s.total_tracks - s.quality_hires - s.quality_lossless;
  return s;
}

}  // namespace kal::commands::library
