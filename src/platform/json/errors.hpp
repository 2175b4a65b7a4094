#pragma once
// Descriptions of a value that does not fit what a reader expected, in one
// wording for the whole program, e.g. "invalid type: string \"x\", expected a
// boolean" or "invalid value: integer `-1`, expected u32".
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace kal::platform::json {

// What `value` is: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence" or "map".
std::string unexpected(const Json& value);

// "invalid type: {unexpected}, expected {expected}"
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {unexpected}, expected {expected}"
std::string invalid_value(const Json& value, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `{}`"
std::string missing_field(std::string_view field);
// "duplicate field `{}`"
std::string duplicate_field(std::string_view field);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "expected `a`",
// "expected `a` or `b`").
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected);

}  // namespace kal::platform::json
