#pragma once
// Statements on the table library_artists: one row per library and artist,
// with that library's counters for the artist. Stateless; blocking; one
// statement per operation. The writes run on the caller's connection or
// transaction, find_similar_artists on the pool. Errors are the database
// layer's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entity/library/library_artist.hpp"
#include "mapper/library/artist_detail_view.hpp"
#include "mapper/library/artist_list_view.hpp"
#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

using entity::library::LibraryArtist;

struct LibraryArtistRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Links the artist to the library with a new hyphenated UUID; when the
  // link exists, returns it unchanged (no trigger fires then). An unknown
  // library or artist fails with the foreign-key error.
  static DbResult<LibraryArtist> insert_library_artist(platform::db::Executor ex, std::int64_t library_id,
                                                       std::string_view artist_id);
  // Sets total_tracks of the library's rows to the number of the library's
  // tracks whose main artist is the row's artist (0 when none).
  static DbResult<void> recount_tracks(platform::db::Executor ex, std::int64_t library_id);
  // Sets total_albums of the library's rows to the number of the library's
  // albums that the row's artist owns (0 when none); album-artist links do
  // not count.
  static DbResult<void> recount_albums(platform::db::Executor ex, std::int64_t library_id);
  // Both counts for these artists of the library only.
  static DbResult<void> recount_artists(platform::db::Executor ex, std::int64_t library_id,
                                        std::span<const std::string> artist_ids);
  // Up to `limit` artists (a negative limit: all) of the library owning an
  // album whose genre, compared in full Unicode lower case, is one of the
  // genres of the reference artist's albums; the reference artist left out.
  // Random order. Counts come from live rows; total_duration is 0.
  static DbResult<std::vector<mapper::library::ArtistListView>> find_similar_artists(
      platform::db::Executor ex, std::int64_t library_id, std::string_view artist_id, std::int64_t limit);
  // The artists linked to the library that still own an album or have a
  // track there (as main or credited artist), by name with ASCII letters
  // folded. Counts are the library's, a track once per artist; the picture
  // is the artist's image, else a cached thumbnail of a track whose main
  // artist it is.
  static DbResult<std::vector<mapper::library::ArtistListView>> find_all_artists_by_library_id(
      platform::db::Executor ex, std::int64_t library_id);

  // One page of find_all_artists_by_library_id's list (same artists, same
  // order) with id, name and total_albums only, and the list's length, read
  // in one read transaction. A negative limit is no limit.
  struct ArtistPage {
    std::vector<mapper::library::ArtistListView> rows;
    std::int64_t total = 0;
  };
  static DbResult<ArtistPage> find_artist_page_by_library_id(platform::db::Executor ex,
                                                             std::int64_t library_id, std::int64_t offset,
                                                             std::int64_t limit);
  // Whether find_artist_page_by_library_id lists the artist of that artists
  // id for the library.
  static DbResult<bool> is_listed_in_library(platform::db::Executor ex, std::int64_t library_id,
                                             std::string_view artist_id);
  // The artist of that library_artists id, or of that artists id when it has
  // a library_artists row in some library; counts over every library, the
  // picture also from tracks that only credit it. The row-not-found error
  // when neither matches.
  static DbResult<mapper::library::ArtistDetailView> find_artist_view_by_id(platform::db::Executor ex,
                                                                            std::string_view id);
};

platform::db::DbResult<LibraryArtist> library_artist_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
