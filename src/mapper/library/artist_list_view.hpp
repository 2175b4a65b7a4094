#pragma once
// The artist of the artist lists (a library's artists, similar artists, the
// DLNA server's artist containers).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/error.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::library {

struct ArtistListView {
  std::string id;  // the artists id, not the library_artists one
  std::string name;
  std::int64_t total_albums = 0;
  std::int64_t total_tracks = 0;
  double total_duration = 0.0;  // seconds
  std::optional<std::string> thumbnail_path;
};

// One result row by column name; every column must be there.
platform::db::DbResult<ArtistListView> artist_list_view_from_row(const platform::db::Row& row);

// The 6 keys in field order; thumbnail_path null when absent.
void to_json(nlohmann::ordered_json& json, const ArtistListView& artist);

}  // namespace kal::mapper::library
