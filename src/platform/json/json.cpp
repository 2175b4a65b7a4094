/*
 * Prints the float in its shortest digits and parses them back as a double: 215.4f gives 215.4,
 * not 215.39999389648438.
 */
#include "platform/json/json.hpp"

#include <charconv>
#include <cmath>

namespace kal::platform::json {

double widen_shortest(float value) noexcept {
  if (!std::isfinite(value)) return value;
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  double wide = value;
  std::from_chars(buffer, end, wide);
  return wide;
}

}  // namespace kal::platform::json
