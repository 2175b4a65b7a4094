#pragma once
// Suggested tidier tag values by fixed rules: underscores as spaces, a track
// number before a title, "featuring" markers, runs of spaces, title case.
// Pure; any thread.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::core::tag_clean {

// A value with the caller's opaque key; JSON: [key, value].
struct TagValue {
  std::string key;
  std::string value;
  bool operator==(const TagValue&) const = default;
};

Result<TagValue> read_json(const platform::json::Json& json, std::type_identity<TagValue>);
void to_json(platform::json::Json& json, const TagValue& value);

// The rules, each applied alone.
std::string underscores(std::string_view value);
std::string leading_number(std::string_view value);
std::string featuring(std::string_view value);
std::string spaces(std::string_view value);
std::string title_case(std::string_view value);

// The named rules ("underscores", "leading_number", "featuring", "spaces",
// "title_case"; others ignored) applied in that fixed order; only the values
// they change, in input order.
std::vector<TagValue> clean_tags(const std::vector<TagValue>& values, const std::vector<std::string>& rules);

}  // namespace kal::core::tag_clean
