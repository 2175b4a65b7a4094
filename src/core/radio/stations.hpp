#pragma once
// The directory's station list read into merged stations: tags, country
// codes, one element, and the grouping of one station's streams.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/radio/radio.hpp"
#include "platform/json/json.hpp"

namespace kal::core::radio {

// At most 6 tags: pieces between "," and ";", trimmed, lower-cased; blanks,
// stop words ("fm", "mp3", "radio"...) and bit rates ("128k", "320kbps")
// left out. Duplicates stay.
std::vector<std::string> split_tags(std::string_view text);

// One element of the directory's answer, or nothing when it has no usable
// name or http(s) address. Wrong JSON types count as missing.
std::optional<entity::radio::RadioResult> parse_station(const platform::json::Json& element);

}  // namespace kal::core::radio

namespace kal::core::radio::directory {

// Exactly two ASCII letters, upper-cased; anything else gives nothing.
std::optional<std::string> country_code(std::string_view text);

// The stations of the answer, one per (lower-cased name, country code), the
// best stream as the main one and the others as variants, in the order the
// groups first appear. A non-array gives an empty list; never fails.
std::vector<entity::radio::RadioResult> parse_stations(const platform::json::Json& document);

}  // namespace kal::core::radio::directory
