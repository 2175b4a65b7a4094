#pragma once
// Fallible results carry the system's own message text.
#include <expected>
#include <string>

namespace kal {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace kal
