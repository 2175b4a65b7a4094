#pragma once
// Statements on the table library_albums: the albums of each library, one
// per library, title key and album folder. Stateless; blocking; one
// statement per operation (two in the upsert's fallback) on the caller's
// connection or transaction, or the pool. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

// One row of library_albums (album_dir is not read). The counters are the
// stored ones, kept by the schema's triggers.
struct LibraryAlbum {
  std::string id;
  std::string artist_id;  // the owner
  std::int64_t library_id = 0;
  std::string title;  // as first stored
  std::string title_normalized;
  std::optional<std::int32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> cover_url;
  std::optional<std::string> musicbrainz_id;
  std::string album_type;
  std::int64_t total_tracks = 0;
  double total_duration = 0.0;
  std::optional<std::string> notes;
  platform::db::Timestamp created_at{};
  platform::db::Timestamp updated_at{};
};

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
};

platform::db::DbResult<LibraryAlbum> library_album_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
