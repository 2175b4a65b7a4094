#pragma once
// Reads of the composer tags stored with the tracks and of the table
// composer_images. Stateless; blocking; one statement on any executor (the
// pool in practice), no transaction. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "repository/library/search_support.hpp"

namespace kal::repository::library {

// A track whose tags carry a composer.
struct ComposerRow {
  std::string track_id;
  std::optional<std::string> album_id;
  std::optional<double> duration;  // seconds
  std::string composer;            // the tag as stored, untrimmed
};

// (name_key, image_url) of composer_images; an empty image_url records a
// search that found nothing.
using ComposerImage = std::pair<std::string, std::string>;

// (library id, composer tag trimmed of spaces) found by a search.
using ComposerHit = std::pair<std::int64_t, std::string>;

struct ComposerRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The library's tracks whose "$.composer" tag exists and is not made of
  // spaces only, in no defined order (the tag as the row's composer column
  // keeps it; tags that are not JSON have none).
  static DbResult<std::vector<ComposerRow>> rows(platform::db::Executor ex, std::int64_t library_id);
  // Every row of composer_images, in no defined order.
  static DbResult<std::vector<ComposerImage>> images(platform::db::Executor ex);
  // The image_url stored under this key, or nothing.
  static DbResult<std::optional<std::string>> image(platform::db::Executor ex, std::string_view name_key);
  // Stores the picture under the key; an existing row takes the new text
  // and a new updated_at.
  static DbResult<void> save_image(platform::db::Executor ex, std::string_view name_key,
                                   std::string_view image_url);
  // (name_normalized, id) of the artists linked to the library, in no
  // defined order.
  static DbResult<std::vector<std::pair<std::string, std::string>>> library_artists(platform::db::Executor ex,
                                                                                    std::int64_t library_id);
  // The distinct (library, trimmed tag) pairs of the tracks whose
  // "$.composer" tag matches `patterns` (the row's composer_folded, and its
  // composer_lower for a pattern with a lower form), in the libraries that
  // search_support's library_filter keeps; no limit; by library id, then in
  // the order of each pair's first track.
  static DbResult<std::vector<ComposerHit>> search_raw(platform::db::Executor ex,
                                                       const SearchPatterns& patterns, std::int64_t profil_id,
                                                       std::optional<std::int64_t> source);
};

}  // namespace kal::repository::library
