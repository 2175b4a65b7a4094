#pragma once
// Statements on the table artists: one row per artist of the whole database,
// identified by the comparison key of its name. Stateless; blocking; one
// statement per operation on any executor (the upsert on the caller's
// connection or transaction in practice). Errors are the database layer's.
//
// Deleting an artist that an album names fails (NOT NULL meets ON DELETE SET NULL): re-own the album first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entity/library/artist.hpp"
#include "mapper/library/search_result.hpp"
#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "repository/library/search_support.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

using entity::library::Artist;

// A new artist's values, stored unchanged: the caller computes the key with
// normalize_name and the sort name with normalize_sort_name.
struct ArtistCreate {
  std::string name;
  std::string name_normalized;
  std::string sort_name;
};

// (name_normalized, id) of an artist.
using ArtistKeyId = std::pair<std::string, std::string>;

struct ArtistRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Inserts the artist with a new hyphenated UUID; when the key is taken,
  // returns the stored row unchanged (its name, sort name and dates kept).
  static DbResult<Artist> insert_artist(platform::db::Executor ex, const ArtistCreate& artist);
  // Stores the picture and stamps updated_at; a missing id changes nothing.
  static DbResult<void> update_image_url(platform::db::Executor ex, std::string_view id,
                                         std::string_view picture);
  // Every artist's (key, id), in no defined order.
  static DbResult<std::vector<ArtistKeyId>> find_ids_by_normalized_name(platform::db::Executor ex);
  // Up to `limit` artists whose name matches `patterns` (its name_folded
  // key, and its kal_lower name for a pattern with a lower form), linked to a
  // library that search_support's library_filter keeps; each once, with the
  // id of one of those libraries; no order.
  static DbResult<std::vector<mapper::library::SearchResult>> search(platform::db::Executor ex,
                                                                     const SearchPatterns& patterns,
                                                                     std::int64_t limit,
                                                                     std::optional<std::int64_t> source,
                                                                     std::int64_t profil_id);
};

platform::db::DbResult<Artist> artist_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
