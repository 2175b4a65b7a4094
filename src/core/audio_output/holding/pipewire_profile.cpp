#include "core/audio_output/holding/pipewire_profile.hpp"

#include "helper/string/number.hpp"

namespace kal::core::audio_output::pipewire_profile {

std::optional<std::uint32_t> number(const platform::json::Json& value) {
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<std::uint32_t>(signed_value);
  }
  if (value.is_string())
    return helper::string::parse_unsigned<std::uint32_t>(value.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace kal::core::audio_output::pipewire_profile
