#pragma once
// A playable station and the other streams of the same station, as the
// directory and the stream description give them and as the page hands them
// back ("station" and "variant" arguments).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::entity::radio {

struct StreamVariant {
  std::string stream_url;
  std::optional<std::string> codec;
  std::optional<std::uint32_t> bitrate;  // kbit/s
  bool reduced_quality = false;          // high-efficiency AAC
  bool operator==(const StreamVariant&) const = default;
};

struct RadioResult {
  std::optional<std::string> uuid;
  std::string name;
  std::string stream_url;
  std::optional<std::string> homepage;
  std::optional<std::string> favicon;
  std::optional<std::string> country_code;
  std::vector<std::string> tags;
  std::optional<std::string> codec;
  std::optional<std::uint32_t> bitrate;  // kbit/s
  bool reduced_quality = false;
  std::vector<StreamVariant> variants;  // empty when there is no choice
  bool operator==(const RadioResult&) const = default;
};

// A saved station: one row of radio_stations.
struct RadioView {
  std::int64_t id = 0;
  std::optional<std::string> uuid;
  std::string name;
  std::string stream_url;
  std::optional<std::string> homepage;
  std::optional<std::string> favicon_url;
  std::optional<std::string> logo_path;
  std::optional<std::string> country_code;
  std::string tags;  // joined with ","
  std::optional<std::string> codec;
  std::optional<std::int64_t> bitrate;
  bool reduced_quality = false;
  std::int64_t position = 0;
  std::optional<std::string> last_played_at;
  std::string created_at;
  bool operator==(const RadioView&) const = default;
};

// A station played lately: one row of radio_recent.
struct RadioRecent {
  std::int64_t id = 0;
  std::optional<std::string> uuid;
  std::string name;
  std::string stream_url;
  std::optional<std::string> homepage;
  std::optional<std::string> favicon_url;
  std::optional<std::string> logo_path;
  std::optional<std::string> country_code;
  std::string tags;
  std::optional<std::string> codec;
  std::optional<std::int64_t> bitrate;
  bool reduced_quality = false;
  std::string played_at;
  bool operator==(const RadioRecent&) const = default;
};

// A title heard, with the logo of its recent station.
struct RadioTitle {
  std::int64_t id = 0;
  std::string station;
  std::string stream_url;
  std::string title;
  std::string played_at;
  std::optional<std::string> logo_path;
  bool operator==(const RadioTitle&) const = default;
};

// The fields in order, every key written (null for an absent optional).
void to_json(platform::json::Json& json, const RadioView& station);
void to_json(platform::json::Json& json, const RadioRecent& station);
void to_json(platform::json::Json& json, const RadioTitle& title);
void to_json(platform::json::Json& json, const StreamVariant& variant);
void to_json(platform::json::Json& json, const RadioResult& station);

// An object (keys exact, others ignored) or an array of the values in field
// order. Required: stream_url, reduced_quality; and for a station name and
// tags. "variants" absent is empty.
Result<StreamVariant> read_json(const platform::json::Json& json, std::type_identity<StreamVariant>);
Result<RadioResult> read_json(const platform::json::Json& json, std::type_identity<RadioResult>);

}  // namespace kal::entity::radio
