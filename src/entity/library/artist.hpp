#pragma once
// A row record of the catalogue, read by the repositories and turned into
// views by the mappers.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"

namespace kal::entity::library {

using Timestamp = platform::db::Timestamp;

// One row of artists (the country column is not read).
struct Artist {
  std::string id;
  std::string name;             // as the first insert wrote it
  std::string name_normalized;  // comparison key, unique
  std::string sort_name;
  std::optional<std::string> bio;
  std::optional<std::string> image_url;
  std::optional<std::string> musicbrainz_id;
  Timestamp created_at{};
  Timestamp updated_at{};
};

}  // namespace kal::entity::library
