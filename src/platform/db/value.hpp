#pragma once
// Values bound to statement parameters.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/db/datetime.hpp"

namespace kal::platform::db {

using Blob = std::vector<std::uint8_t>;

// A text bound where it lies, without a copy: what it views must outlive
// the run of the query it is bound to (bind it in the same expression).
struct TextRef {
  std::string_view text;
};
inline TextRef text_ref(std::string_view v) {
  return {v};
}
inline TextRef text_ref(const std::string& v) {
  return {v};
}
inline TextRef text_ref(const char* v) = delete;  // a temporary's text, or null
inline std::optional<TextRef> text_ref(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return TextRef{*v};
}

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob, TextRef>;

// Conversions of the program's field types to bound values. A non-finite
// double binds NULL; a date-time binds its RFC 3339 text.
inline Value to_value(std::nullptr_t) {
  return nullptr;
}
inline Value to_value(std::nullopt_t) {
  return nullptr;
}
inline Value to_value(bool v) {
  return std::int64_t{v ? 1 : 0};
}
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
         (sizeof(I) < 8 || std::is_signed_v<I>)) Value to_value(I v) {
  return static_cast<std::int64_t>(v);
}
inline Value to_value(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}
inline Value to_value(float v) {
  if (!std::isfinite(v)) return nullptr;
  return static_cast<double>(v);
}
inline Value to_value(std::string_view v) {
  return std::string(v);
}
inline Value to_value(const std::string& v) {
  return v;
}
inline Value to_value(std::string&& v) {
  return std::move(v);
}
inline Value to_value(const char* v) {
  return v ? Value(std::string(v)) : Value(nullptr);
}
inline Value to_value(TextRef v) {
  return v;
}
inline Value to_value(std::span<const std::uint8_t> v) {
  return Blob(v.begin(), v.end());
}
inline Value to_value(const Blob& v) {
  return v;
}
inline Value to_value(Blob&& v) {
  return std::move(v);
}
inline Value to_value(Timestamp v) {
  return format_timestamp(v);
}
template <class T>
Value to_value(const std::optional<T>& v) {
  return v ? to_value(*v) : Value(nullptr);
}

}  // namespace kal::platform::db
