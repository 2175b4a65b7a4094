#pragma once
// Lenient reads of catalogue answers: a member of a value that is not an
// object, or a missing one, is null; a text, a count or an integer counts only
// when the value has that type, anything else is absent. Never throws.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace kal::core::metadata_source::lenient {

using Json = platform::json::Json;

inline const Json& member(const Json& value, std::string_view key) {
  static const Json null;
  if (!value.is_object()) return null;
  auto it = value.find(key);
  return it == value.end() ? null : *it;
}

inline std::optional<std::string> text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A JSON integer of zero or more.
inline std::optional<std::uint64_t> count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

// A number with a whole value (also when written with a fraction part or an
// exponent) of zero or more.
inline std::optional<std::uint64_t> whole_count(const Json& value) {
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < 0 || std::trunc(v) != v || v >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  return count(value);
}

// A number with a whole value that fits a signed 64-bit integer.
inline std::optional<std::int64_t> whole_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v) || std::trunc(v) != v || v < -9223372036854775808.0 || v >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

inline const Json* list(const Json& value) {
  return value.is_array() ? &value : nullptr;
}

}  // namespace kal::core::metadata_source::lenient
