#pragma once
// The genres of a library, computed from the genre tags of its tracks' cache
// rows (genres have no table). Two spellings with the same kal_lower key are
// one genre, shown with the spelling most of its tracks carry (on a tie the
// smaller text byte-wise). Read only; stateless; blocking; each statement on
// a connection of the executor (the pool), no transaction.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapper/library/genre_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::library {

// A genre offered as a mix: display name, tracks, distinct main artists.
struct GenreMixRow {
  std::string name;
  std::int64_t tracks = 0;
  std::int64_t artists = 0;
};

// Texts by genre key (kal_lower of a spelling), in row order.
using GenreKeyLists = std::unordered_map<std::string, std::vector<std::string>>;

struct LibraryGenreRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // One card per genre, most tracks first (ties by name). Three statements:
  // counts (its failure is the result), then covers and leading artists,
  // whose failures only leave the lists empty.
  static DbResult<std::vector<mapper::library::GenreView>> find_all_genres(platform::db::Executor ex,
                                                                          std::int64_t library_id);
  // Its three statements apart, so that they may run side by side: the
  // counts; up to four covers and three leading artists per key (empty on a
  // failure); the lists given to their cards.
  static DbResult<std::vector<mapper::library::GenreView>> find_genre_counts(platform::db::Executor ex,
                                                                            std::int64_t library_id);
  static GenreKeyLists find_genre_covers(platform::db::Executor ex, std::int64_t library_id);
  static GenreKeyLists find_genre_artists(platform::db::Executor ex, std::int64_t library_id);
  static void attach_genre_lists(std::vector<mapper::library::GenreView>& genres, GenreKeyLists covers,
                                 GenreKeyLists artists);
  // The genres with at least `min_tracks` tracks and `min_artists` distinct
  // main artists, most tracks first (ties by name). One statement.
  static DbResult<std::vector<GenreMixRow>> find_mix_genres(platform::db::Executor ex, std::int64_t library_id,
                                                            std::int64_t min_tracks, std::int64_t min_artists);
};

}  // namespace kal::repository::library
