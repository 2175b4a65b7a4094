#pragma once
// A row record of the catalogue, read by the repositories and turned into
// views by the mappers.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"

namespace kal::entity::library {

using Timestamp = platform::db::Timestamp;

// One row of library_artists. The counters are the stored ones, kept by the
// schema's triggers, which can drift: lists compute theirs from live rows.
struct LibraryArtist {
  std::string id;
  std::int64_t library_id = 0;
  std::string artist_id;  // an artists id
  std::int64_t total_albums = 0;
  std::int64_t total_tracks = 0;
  double total_duration = 0.0;
  std::optional<std::string> custom_image_url;
  std::optional<std::string> notes;
  Timestamp created_at{};
  Timestamp updated_at{};
};

}  // namespace kal::entity::library
