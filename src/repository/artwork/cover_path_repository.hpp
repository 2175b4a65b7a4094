#pragma once
// Stored image paths rewritten when image files move. Each operation is one
// statement on any executor; errors are the database layer's.
#include <string_view>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::artwork {

struct CoverPathRepository {
  // library_albums.cover_url equal to `old_path` becomes `new_path`.
  static platform::db::DbResult<void> move_album_covers(platform::db::Executor ex, std::string_view new_path,
                                                        std::string_view old_path);
  // library_cache.thumbnail_path likewise.
  static platform::db::DbResult<void> move_cache_thumbnails(platform::db::Executor ex,
                                                            std::string_view new_path,
                                                            std::string_view old_path);
  // artists.image_url likewise, with updated_at set to now.
  static platform::db::DbResult<void> move_artist_images(platform::db::Executor ex, std::string_view new_path,
                                                         std::string_view old_path);
};

}  // namespace kal::repository::artwork
