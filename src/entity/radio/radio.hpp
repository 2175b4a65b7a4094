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

// The fields in order, every key written (null for an absent optional).
void to_json(platform::json::Json& json, const StreamVariant& variant);
void to_json(platform::json::Json& json, const RadioResult& station);

// An object (keys exact, others ignored) or an array of the values in field
// order. Required: stream_url, reduced_quality; and for a station name and
// tags. "variants" absent is empty.
Result<StreamVariant> read_json(const platform::json::Json& json, std::type_identity<StreamVariant>);
Result<RadioResult> read_json(const platform::json::Json& json, std::type_identity<RadioResult>);

}  // namespace kal::entity::radio
