#pragma once
// A row record of the catalogue, read by the repositories and turned into
// views by the mappers.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"

namespace kal::entity::library {

using Timestamp = platform::db::Timestamp;

// One row of library_albums (album_dir is not read). The counters are the
// stored ones, kept by the schema's triggers.
struct LibraryAlbum {
  std::string id;
  std::string artist_id;  // the owner
  std::int64_t library_id = 0;
  std::string title;  // as first stored
  std::string title_normalized;
  std::optional<std::int32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> cover_url;
  std::optional<std::string> musicbrainz_id;
  std::string album_type;
  std::int64_t total_tracks = 0;
  double total_duration = 0.0;
  std::optional<std::string> notes;
  Timestamp created_at{};
  Timestamp updated_at{};
};

}  // namespace kal::entity::library
