#pragma once
// Statements on the table library_albums: the albums of each library, one
// per library, title key and album folder. Stateless; blocking; one
// statement per operation (two in the upsert's fallback) on the caller's
// connection or transaction, or the pool. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entity/library/library_album.hpp"
#include "mapper/library/album_detail_view.hpp"
#include "mapper/library/album_list_view.hpp"
#include "mapper/library/search_result.hpp"
#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "repository/library/search_support.hpp"
#include "repository/library/track_rows.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

using entity::library::LibraryAlbum;

// A new album's values, stored unchanged: the caller computes the title key
// with normalize_name and gives the album's folder.
struct LibraryAlbumCreate {
  std::int64_t library_id = 0;
  std::string artist_id;
  std::string title;
  std::string title_normalized;
  std::string album_dir;
  std::optional<std::int32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> cover_url;
  std::optional<std::string> album_type;  // none stores "album"
};

struct LibraryAlbumRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Inserts the album with a new hyphenated UUID; when the library has an
  // album of that title key in that folder, returns it unchanged. When
  // another unique index refuses the row (the start-up index on library,
  // owner and title key), returns the album of that library, owner and
  // title key instead (the row-not-found error when there is none).
  static DbResult<LibraryAlbum> insert_library_album(platform::db::Executor ex,
                                                     const LibraryAlbumCreate& album);
  // New owner and type; updated_at is left as it is. A missing id changes nothing.
  static DbResult<void> set_owner(platform::db::Executor ex, std::string_view id, std::string_view artist_id,
                                  std::string_view album_type);
  // Stores the cover and stamps updated_at. A missing id changes nothing.
  static DbResult<void> update_cover_url_by_id(platform::db::Executor ex, std::string_view id,
                                               std::string_view cover);
  // Deletes the library's albums that no track of the library names.
  static DbResult<void> delete_empty(platform::db::Executor ex, std::int64_t library_id);
  // The same among the albums whose folder begins with `prefix` ("%", "_"
  // and "\" matched literally).
  static DbResult<void> delete_empty_under(platform::db::Executor ex, std::int64_t library_id,
                                           std::string_view prefix);
  // One row per track of the library's albums whose folder begins with
  // `prefix` (matched as above); albums without tracks give none. No order.
  static DbResult<std::vector<RemoteAlbumRow>> find_remote_with_tracks(platform::db::Executor ex,
                                                                      std::int64_t library_id,
                                                                      std::string_view prefix);
  // The same among these albums only; answers the owners of those removed.
  static DbResult<std::vector<std::string>> delete_empty_among(platform::db::Executor ex, std::int64_t library_id,
                                                               std::span<const std::string> album_ids);

  // Every album whose folder is not recorded (album_dir NULL), one row per
  // track with the track's file, main artist and album-artist tag, or one
  // row with those three null for an album without tracks. No order.
  static DbResult<std::vector<AlbumMergeRow>> find_without_dir(platform::db::Executor ex);
  // Whether any album's folder is not recorded.
  static DbResult<bool> any_without_dir(platform::db::Executor ex);
  // The id of the library's album of that title key in that folder.
  static DbResult<std::optional<std::string>> find_id_in_dir(platform::db::Executor ex,
                                                             std::int64_t library_id,
                                                             std::string_view title_normalized,
                                                             std::string_view album_dir);
  // One column of one album; updated_at is left as it is. A missing id
  // changes nothing. A folder or owner that another album of the library
  // already has with that title key fails with the unique-constraint error.
  static DbResult<void> set_album_dir(platform::db::Executor ex, std::string_view id,
                                      std::string_view album_dir);
  static DbResult<void> set_artist(platform::db::Executor ex, std::string_view id,
                                   std::string_view artist_id);
  static DbResult<void> set_album_type(platform::db::Executor ex, std::string_view id,
                                       std::string_view album_type);
  // Moves every track of `from` to `to`. No counter moves.
  static DbResult<void> move_tracks(platform::db::Executor ex, std::string_view to, std::string_view from);
  // The same from several albums in one statement, the list keys of `to`
  // refreshed once.
  static DbResult<void> move_tracks_of(platform::db::Executor ex, std::string_view to,
                                       std::span<const std::string> from);
  // Moves the pins of `from` to `to`, except in a library where `to` is
  // pinned already (those stay on `from`).
  static DbResult<void> move_pins(platform::db::Executor ex, std::string_view to, std::string_view from);
  // Deletes the album; its album-artist links and pins go with it, its
  // tracks lose their album.
  static DbResult<void> delete_by_id(platform::db::Executor ex, std::string_view id);
  // total_tracks and total_duration from the album's tracks (0 and 0 when none).
  static DbResult<void> recount(platform::db::Executor ex, std::string_view id);
  // library.total_albums of the library from its album rows.
  static DbResult<void> recount_library_total(platform::db::Executor ex, std::int64_t library_id);
  // The library's albums by title key (bytewise), each with its track count,
  // duration and best bit depth and sample rate (the track's own rate
  // before the cached one); with `missing_cover` only those whose cover is
  // NULL or empty. participation is false.
  static DbResult<std::vector<mapper::library::AlbumListView>> find_all_albums_by_library_id(
      platform::db::Executor ex, std::int64_t library_id, bool missing_cover);

  // One page of the library's albums in find_all_albums_by_library_id's
  // order, with id, title, artist, year, cover_url and total_tracks only,
  // and their number, read in one read transaction. A negative limit is no
  // limit.
  struct AlbumPage {
    std::vector<mapper::library::AlbumListView> rows;
    std::int64_t total = 0;
  };
  static DbResult<AlbumPage> find_album_page_by_library_id(platform::db::Executor ex, std::int64_t library_id,
                                                           std::int64_t offset, std::int64_t limit);
  // The library's albums that the artist owns, then (with `participation`)
  // those holding a track whose main artist it is or that credits it; each
  // group newest year first (no year last), then by title key. The counts
  // are over every track of the album; max_bits and max_sample_rate none.
  static DbResult<std::vector<mapper::library::AlbumListView>> find_albums_by_artist_id(
      platform::db::Executor ex, std::int64_t library_id, std::string_view artist_id, bool participation);
  // One album by id, whatever its library; the row-not-found error when no
  // album has it.
  static DbResult<mapper::library::AlbumDetailView> find_album_by_id(platform::db::Executor ex,
                                                                     std::string_view id);
  // The file paths of the album's tracks, in no particular order.
  static DbResult<std::vector<std::string>> track_paths(platform::db::Executor ex, std::string_view album_id);
  // Up to `limit` albums whose title matches `patterns` (its title_folded
  // key, and its kal_lower title for a pattern with a lower form), of the
  // libraries that search_support's library_filter keeps, with their main
  // artist's name as subtitle; no order.
  static DbResult<std::vector<mapper::library::SearchResult>> search(platform::db::Executor ex,
                                                                     const SearchPatterns& patterns,
                                                                     std::int64_t limit,
                                                                     std::optional<std::int64_t> source,
                                                                     std::int64_t profil_id);
};

platform::db::DbResult<LibraryAlbum> library_album_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
