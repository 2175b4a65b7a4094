#pragma once
// The reads and resets of the picture fetches and of the image cache
// cleaning. Stateless; blocking; one statement per operation on any executor
// (the pool in practice). Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/library/artist.hpp"
#include "entity/library/library_album.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::artwork {

struct ImageRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The library's albums whose cover_url is NULL or empty, by title.
  static DbResult<std::vector<entity::library::LibraryAlbum>> albums_without_cover(platform::db::Executor ex,
                                                                                   std::int64_t library_id);
  // The artist's name; nothing for no row or a NULL name.
  static DbResult<std::optional<std::string>> artist_name(platform::db::Executor ex,
                                                          std::string_view artist_id);
  // The artist's image_url: nothing for no row, an inner nothing for NULL.
  static DbResult<std::optional<std::optional<std::string>>> artist_image_url(platform::db::Executor ex,
                                                                              std::string_view artist_id);
  // The artists never searched (image_url NULL), by name.
  static DbResult<std::vector<entity::library::Artist>> find_without_image(platform::db::Executor ex);
  // The distinct trimmed composer tags that are not blank, in no defined order.
  static DbResult<std::vector<std::string>> all_raw(platform::db::Executor ex);
  // The force resets: artists searched without result back to NULL, and the
  // composer rows of such searches deleted.
  static DbResult<void> reset_empty_artist_images(platform::db::Executor ex);
  static DbResult<void> reset_empty_composer_images(platform::db::Executor ex);
  // Every non-NULL picture value of library_albums.cover_url,
  // library_cache.thumbnail_path, artists.image_url, composer_images.image_url,
  // queue_tracks.cover and playlists.cover, in that order.
  static DbResult<std::vector<std::string>> referenced_paths(platform::db::Executor ex);
};

}  // namespace kal::repository::artwork
