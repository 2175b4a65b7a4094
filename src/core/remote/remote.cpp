#include "core/remote/remote.hpp"

#include <charconv>

namespace kal::core::remote {

std::int64_t source_of(std::string_view path) noexcept {
  constexpr std::string_view prefix = "remote://";
  if (!path.starts_with(prefix)) return 0;
  std::string_view id = path.substr(prefix.size());
  id = id.substr(0, id.find('/'));
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (id.empty() || error != std::errc() || end != id.data() + id.size()) return 0;
  return value;
}

}  // namespace kal::core::remote
