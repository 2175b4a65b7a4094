#pragma once
// The album of an album page: the album with its totals over its tracks and a
// fallback picture.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::library {

struct AlbumDetailView {
  std::string id;
  std::int64_t library_id = 0;
  std::string title;
  std::string title_normalized;
  std::string album_type;
  std::optional<std::string> musicbrainz_id;
  std::string artist_id;  // "" when the album has no owner
  std::string artist;     // the owner's name; "" when the owner row is missing
  std::optional<std::int32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> notes;
  std::optional<std::string> cover_url;
  std::optional<std::string> thumbnail_path;  // the greatest cached thumbnail of its tracks
  std::int64_t total_tracks = 0;
  double total_duration = 0.0;  // seconds
  platform::db::Timestamp created_at{};
  platform::db::Timestamp updated_at{};
};

// One result row by column name; every column must be there.
platform::db::DbResult<AlbumDetailView> album_detail_view_from_row(const platform::db::Row& row);

// The 17 keys in field order, all present; absent values are null;
// date-times in RFC 3339 UTC with "Z".
void to_json(nlohmann::ordered_json& json, const AlbumDetailView& album);

}  // namespace kal::mapper::library
