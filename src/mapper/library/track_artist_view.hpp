#pragma once
// One artist credited on a track, with its library_artists row in the
// track's library.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/error.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::library {

struct TrackArtistView {
  std::string artist_id;                         // the artists id
  std::optional<std::string> library_artist_id;  // none when the library has no row for the artist
  std::string name;
};

// One result row by column name; every column must be there.
platform::db::DbResult<TrackArtistView> track_artist_view_from_row(const platform::db::Row& row);

// The 3 keys in field order; library_artist_id null when absent.
void to_json(nlohmann::ordered_json& json, const TrackArtistView& artist);

}  // namespace kal::mapper::library
