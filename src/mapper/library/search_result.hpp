#pragma once
// One entry of the global search's mixed list: a track, an album, an artist
// or a composer.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/error.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::library {

struct SearchResult {
  std::string id;           // track, album or artist id; a composer's name
  std::string result_type;  // "track", "album", "artist" or "composer"
  std::string title;
  std::optional<std::string> subtitle;        // a track's credit, an album's main artist
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> path;            // a track's file
  std::optional<std::int64_t> library_id;
};

// One result row by column name; every column must be there.
platform::db::DbResult<SearchResult> search_result_from_row(const platform::db::Row& row);

// The 7 keys in field order; absent values are null.
void to_json(nlohmann::ordered_json& json, const SearchResult& result);

}  // namespace kal::mapper::library
