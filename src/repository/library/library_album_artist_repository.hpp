#pragma once
// Statements on the table library_album_artists: every artist credited on an
// album. Stateless; blocking; one statement on the caller's connection or
// transaction. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

struct LibraryAlbumArtist {
  std::string id;
  std::int64_t library_id = 0;
  std::string library_album_id;
  std::string artist_id;
  std::optional<std::string> role;  // "primary" (the column default) for the links made here
};

struct LibraryAlbumArtistRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Links the album to the artist with a new hyphenated UUID; when the link
  // exists, only its library becomes `library_id` (no trigger fires then).
  // A new link adds one album and the album's tracks to the artist's
  // library-artist counters (insert trigger). Unknown album or artist: the
  // foreign-key error; the library has no foreign key.
  static DbResult<LibraryAlbumArtist> insert_library_album_artist(platform::db::Executor ex,
                                                                  std::int64_t library_id,
                                                                  std::string_view album_id,
                                                                  std::string_view artist_id);
  // Gives `to` a copy (same library, artist and role, a new id) of every
  // link of `from`, skipping the artists `to` is linked to already.
  static DbResult<void> copy_links(platform::db::Executor ex, std::string_view to, std::string_view from);
};

platform::db::DbResult<LibraryAlbumArtist> library_album_artist_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
