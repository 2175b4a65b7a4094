#pragma once
// The album of the album lists and grids (a library's albums, an artist's
// albums, the DLNA server's album containers).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>

#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"
#include "platform/result.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::library {

struct AlbumListView {
  std::string id;
  std::int64_t library_id = 0;
  std::string title;
  std::string title_normalized;
  std::string album_type;
  std::optional<std::string> musicbrainz_id;
  std::optional<std::string> artist_id;
  std::string artist;  // the owner's name; "" when the owner row is missing
  std::optional<std::int32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> cover_url;
  std::int64_t total_tracks = 0;
  double total_duration = 0.0;  // seconds
  std::optional<std::string> notes;
  bool participation = false;  // the listed artist only takes part in it
  std::optional<std::int64_t> max_bits;
  std::optional<std::int64_t> max_sample_rate;  // Hz
  platform::db::Timestamp created_at{};
  platform::db::Timestamp updated_at{};
};

// One result row by column name. participation, max_bits and
// max_sample_rate take their defaults (false, none, none) when the statement
// does not select them; every other column must be there.
platform::db::DbResult<AlbumListView> album_list_view_from_row(const platform::db::Row& row);

// The 19 keys in field order, all present; none is null; date-times in
// RFC 3339 UTC with "Z".
void to_json(nlohmann::ordered_json& json, const AlbumListView& album);

// The JSON array of `albums`, as the elements' to_json would write it, with
// the object's keys made once for all the rows. Fails with the serialiser's
// text (a text that is not UTF-8).
Result<std::string> album_list_json(std::span<const AlbumListView> albums);

}  // namespace kal::mapper::library
