#include "core/audio_output/device_lookup.hpp"

#include <fmt/core.h>

#include "helper/string/utf8.hpp"
#include "platform/icu/lower.hpp"

namespace kal::core::audio_output::device_lookup {

std::optional<std::pair<std::string, std::string>> names(const platform::audio::OutputDevice& device) {
  auto description = device.description();
  if (!description) return std::nullopt;
  std::string extended = description->manufacturer
                             ? fmt::format("{} ({})", description->name, *description->manufacturer)
                             : description->name;
  return std::pair{std::move(description->name), std::move(extended)};
}

std::optional<platform::audio::OutputDevice> find(platform::audio::Host& host, const std::string& wanted) {
  auto devices = host.devices();
  if (!devices) return std::nullopt;
  std::erase_if(*devices, [](const auto& device) { return !device.supports_output(); });
  for (const auto& device : *devices) {
    const auto both = names(device);
    if (both && (both->first == wanted || both->second == wanted)) return device;
  }
  const auto comma = wanted.find(", ");
  if (comma == std::string::npos) return std::nullopt;
  const std::string key =
      platform::icu::to_lower(helper::string::trim(std::string_view(wanted).substr(0, comma)));
  if (key.empty()) return std::nullopt;
  for (const auto& device : *devices) {
    const auto both = names(device);
    if (both && platform::icu::to_lower(both->first).find(key) != std::string::npos) return device;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> held_card(const std::string&) {
  return std::nullopt;
}

}  // namespace kal::core::audio_output::device_lookup
