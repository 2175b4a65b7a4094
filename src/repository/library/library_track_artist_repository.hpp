#pragma once
// Statements on the table library_track_artists: every artist credited on a
// track. Stateless; blocking; one statement per operation. The writes and
// exists run on the caller's connection or transaction, find_artists_of_track
// on the pool. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mapper/library/track_artist_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

// One row of library_track_artists (created_at is not read).
struct LibraryTrackArtist {
  std::string id;  // 32 hexadecimal digits, time-ordered for new links
  std::int64_t library_id = 0;
  std::string library_track_id;
  std::string artist_id;
};

// A link to make: the track and one of its artists.
struct TrackArtistLink {
  std::string track_id;
  std::string artist_id;
};

struct LibraryTrackArtistRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Links the track to the artist; when the link exists, only its library
  // becomes `library_id` and it keeps its id and place. No trigger counts
  // these links. Unknown library, track or artist: the foreign-key error.
  static DbResult<LibraryTrackArtist> insert_library_track_artist(platform::db::Executor ex,
                                                                  std::int64_t library_id,
                                                                  std::string_view track_id,
                                                                  std::string_view artist_id);
  // The same for each of `links` in their order, in `library_id`, by one
  // statement for up to 64 links (its text made once per row count).
  // Error: the database's; none of that statement's links is then made.
  static DbResult<void> insert_links(platform::db::Executor ex, std::int64_t library_id,
                                     std::span<const TrackArtistLink> links);
  static DbResult<bool> exists(platform::db::Executor ex, std::string_view track_id,
                               std::string_view artist_id);
  // The library of the track's link to the artist, or nothing without one.
  static DbResult<std::optional<std::int64_t>> find_link_library(platform::db::Executor ex,
                                                                 std::string_view track_id,
                                                                 std::string_view artist_id);
  // The track's links in the order they were first made.
  static DbResult<std::vector<LibraryTrackArtist>> find_links(platform::db::Executor ex, std::string_view track_id);
  // The track's credited artists in the order their links were first made,
  // each with its library_artists id in the link's library (none without one).
  static DbResult<std::vector<mapper::library::TrackArtistView>> find_artists_of_track(
      platform::db::Executor ex, std::string_view track_id);
};

platform::db::DbResult<LibraryTrackArtist> library_track_artist_from_row(const platform::db::Row& row);

// Removes every artist link of the track (its album's links are another table).
platform::db::DbResult<void> delete_track_artists(platform::db::Executor ex, std::string_view track_id);

}  // namespace kal::repository::library
