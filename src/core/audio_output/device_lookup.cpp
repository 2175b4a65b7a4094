#include "core/audio_output/device_lookup.hpp"

#include <fmt/core.h>

#include <mutex>

#include "helper/string/utf8.hpp"
#include "platform/icu/lower.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_output::device_lookup {

std::optional<std::pair<std::string, std::string>> names(const platform::audio::OutputDevice& device) {
  auto description = device.description();
  if (!description) return std::nullopt;
  std::string extended = description->manufacturer
                             ? fmt::format("{} ({})", description->name, *description->manufacturer)
                             : description->name;
  return std::pair{std::move(description->name), std::move(extended)};
}

std::string label(const platform::audio::DeviceDescription& description) {
  if (description.manufacturer) return fmt::format("{} ({})", description.name, *description.manufacturer);
  if (description.driver) return fmt::format("{} ({})", description.name, *description.driver);
  return description.name;
}

std::optional<platform::audio::OutputDevice> find(platform::audio::Host& host, const std::string& wanted) {
  auto devices = host.devices();
  if (!devices) return std::nullopt;
  std::erase_if(*devices, [](const auto& device) { return !device.supports_output(); });
  for (const auto& device : *devices) {
    auto description = device.description();
    if (!description) continue;
    if (description->name == wanted || label(*description) == wanted) return device;
    if (description->manufacturer && fmt::format("{} ({})", description->name, *description->manufacturer) == wanted)
      return device;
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

namespace {
// choose's WARNED: the last name the "absent" warning was written for.
struct Warned {
  std::mutex mutex;
  std::optional<std::string> name;
};
Warned& warned() {
  static Warned* w = new Warned;  // lives until the process ends
  return *w;
}
}  // namespace

Result<platform::audio::OutputDevice> choose(platform::audio::Host& host, const std::optional<std::string>& name) {
  if (name) {
    if (auto device = find(host, *name)) return std::move(*device);
    if (held_card(*name)) {
      log::info("Sortie '{}' hors service le temps de la lecture exclusive : sortie système pour la configuration",
                *name);
    } else {
      auto& w = warned();
      std::lock_guard lock(w.mutex);
      if (w.name != *name) {
        log::warn("Sortie '{}' absente (débranchée ?) : sortie du système à la place", *name);
        w.name = *name;
      }
    }
  }
  auto device = host.default_output_device();
  if (!device) return fail("Pas de périphérique audio");
  return device;
}

std::optional<platform::audio::OutputDevice> reclaim_if_held(const std::string& name) {
  if (!held_card(name)) return std::nullopt;
  return std::nullopt;
}

}  // namespace kal::core::audio_output::device_lookup
