#pragma once
// One album or artist pinned to a library's sidebar.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/error.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::library {

struct LibraryPinView {
  std::string kind;  // "album" or "artist"
  std::string id;    // the album's or the artist's id
  std::string title;
  std::optional<std::string> subtitle;  // an album's main artist
  std::optional<std::string> cover;
};

// One result row by column name; every column must be there.
platform::db::DbResult<LibraryPinView> library_pin_view_from_row(const platform::db::Row& row);

// The 5 keys in field order; absent values are null.
void to_json(nlohmann::ordered_json& json, const LibraryPinView& pin);

}  // namespace kal::mapper::library
