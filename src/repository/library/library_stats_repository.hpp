#pragma once
// The statistics of one library, counted from the live catalogue rows (the
// counter columns that the schema's triggers keep are never read). Read
// only; stateless; blocking; one statement per operation on a connection of
// the executor (the pool), no transaction. An unknown library gives zeros
// and empty lists.
#include <cstdint>
#include <vector>

#include "mapper/library/library_stats.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::library {

// Sums over the library's tracks that have their file row.
struct LibraryTotals {
  std::int64_t total_tracks = 0;
  double total_duration_sec = 0.0;  // NULL durations count 0
  std::int64_t total_size_bytes = 0;
  double avg_bitrate = 0.0;  // over the tracks with a bit rate other than 0
  std::int64_t total_play_count = 0;
  std::int64_t quality_hires = 0;     // as count_hires, from the same pass
  std::int64_t quality_lossless = 0;  // as count_lossless, from the same pass
};

struct LibraryStatsRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;
  using GenreStat = mapper::library::GenreStat;

  static DbResult<LibraryTotals> get_totals(platform::db::Executor ex, std::int64_t library_id);
  // Album rows of the library.
  static DbResult<std::int64_t> count_albums(platform::db::Executor ex, std::int64_t library_id);
  // Artists linked to the library that a track, a track link or an album of it names.
  static DbResult<std::int64_t> count_artists(platform::db::Executor ex, std::int64_t library_id);
  // Distinct kal_lower keys of the tracks' cache genres (NULL and "" left out).
  static DbResult<std::int64_t> count_genres(platform::db::Executor ex, std::int64_t library_id);
  // Tracks per format (the cache's audio format, else the file's extension,
  // upper-cased; "" when neither is known), most first, ties by name.
  static DbResult<std::vector<GenreStat>> get_formats(platform::db::Executor ex, std::int64_t library_id);
  // Tracks whose cache row has 24 bits per sample or more.
  static DbResult<std::int64_t> count_hires(platform::db::Executor ex, std::int64_t library_id);
  // 16-bit tracks in FLAC, WAV, ALAC or AIFF.
  static DbResult<std::int64_t> count_lossless(platform::db::Executor ex, std::int64_t library_id);
  // The ten genre keys with most tracks, each named after its most frequent
  // spelling (ties: the smaller text byte-wise); most first, ties by name.
  static DbResult<std::vector<GenreStat>> get_top_genres(platform::db::Executor ex, std::int64_t library_id);
  // The ten artists with most tracks (main artist or track link, a track
  // counted once per artist); most first, ties by name.
  static DbResult<std::vector<GenreStat>> get_top_artists(platform::db::Executor ex, std::int64_t library_id);
  // The ten most played tracks (play count above 0), most first. The artist
  // is the cache row's credit, else the main artist's name, else "".
  static DbResult<std::vector<mapper::library::TrackPlayStat>> get_top_played(platform::db::Executor ex,
                                                                              std::int64_t library_id);
};

}  // namespace kal::repository::library
