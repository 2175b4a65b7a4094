#pragma once
// A number of a server's song record kept as a whole count.
#include <limits>
#include <optional>

namespace kal::core::remote {

// `number` truncated toward zero, saturated at T's largest value; none when
// absent or when nothing positive is left (0.4 gives none, not 0).
template <class T>
std::optional<T> whole_positive(std::optional<double> number) {
  if (!number || !(*number >= 1)) return std::nullopt;
  constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
  if (*number >= top) return std::numeric_limits<T>::max();
  return static_cast<T>(*number);
}

}  // namespace kal::core::remote
