#pragma once
// Unsigned decimal numbers in outside text.
#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace kal::helper::string {

// `text` as a T: an optional single "+", then one or more ASCII digits and
// nothing else, within T's range. Anything else is none.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace kal::helper::string
