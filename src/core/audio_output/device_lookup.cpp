/*
 * Matches stored device names against what the audio host lists and picks the device to open.
 * choose() asks find() first and uses held_card() to tell a card switched off by this program from
 * one that is missing, before it turns to the system's output. reclaim_if_held() takes an unused
 * hold out of the shared table, restores the card's profile and then polls find() until the device
 * is listed again. The hold table is shared with other code and is read and changed under its
 * mutex.
 */
#include "core/audio_output/device_lookup.hpp"

#include <fmt/core.h>

#include <mutex>
#include <thread>

#include "core/audio_output/holding/device_reservation.hpp"
#include "core/audio_output/holding/pipewire_profile.hpp"
#include "core/dsd/dop_alsa.hpp"
#include "platform/icu/lower.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_output::device_lookup {

std::optional<std::pair<std::string, std::string>> names(const platform::audio::OutputDevice& device) {
  auto description = device.description();
  if (!description) return std::nullopt;
  std::string extended = description->manufacturer
                             ? fmt::format("{} ({})", description->name, *description->manufacturer)
                             : description->name;
  // The name is moved out last, since the extended form above was built from it.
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
  // The partial match starts once the exact pass has seen the full list, so an exact match late in
  // the list beats a partial one early in it. "Card A, Analog" gives the key "card a", which
  // matches a device labelled "Card A Stereo".
  const auto comma = wanted.find(", ");
  if (comma == std::string::npos) return std::nullopt;
  const std::string key =
      platform::icu::to_lower(platform::text::trim(std::string_view(wanted).substr(0, comma)));
  // An empty key is contained in any label, so ", Analog" would otherwise match the first device
  // that has a description.
  if (key.empty()) return std::nullopt;
  for (const auto& device : *devices) {
    const auto both = names(device);
    if (both && platform::icu::to_lower(both->first).find(key) != std::string::npos) return device;
  }
  return std::nullopt;
}

Machine& machine() {
  static Machine m;
  return m;
}

std::optional<std::uint32_t> held_card(const std::string& name) {
  const auto& resolve = machine().resolve_hw_id;
  const auto hw_id = resolve ? resolve(name) : dsd::dop_alsa::resolve_hw_id(name);
  if (!hw_id) return std::nullopt;
  const auto card = device_reservation::card_index_from_hw_id(*hw_id);
  if (!card) return std::nullopt;
  auto& holds = pipewire_profile::HOLDS;
  std::lock_guard lock(holds.mutex);
  const auto it = holds.table.find(*card);
  // An entry without a saved profile does not count as held: there is nothing to give back.
  if (it == holds.table.end() || !it->second.saved) return std::nullopt;
  return card;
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
    // The device's absence is expected while its card is held, so this is logged as information
    // and leaves the remembered warning name alone.
    if (held_card(*name)) {
      log::info("Sortie '{}' hors service le temps de la lecture exclusive : sortie système pour la configuration",
                *name);
    } else {
      auto& w = warned();
      std::lock_guard lock(w.mutex);
      // An empty optional differs from any string, so the first missing name is logged. The
      // sequence A, A, B, A warns three times.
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
  const auto card = held_card(name);
  if (!card) return std::nullopt;
  std::optional<pipewire_profile::Saved> saved;
  {
    auto& holds = pipewire_profile::HOLDS;
    std::lock_guard lock(holds.mutex);
    // held_card() has released the lock since its look-up, so the entry may have gone or gained a
    // user and is looked up again.
    if (const auto it = holds.table.find(*card); it != holds.table.end()) {
      if (it->second.count > 0) return std::nullopt;  // a stream still plays on it
      // Taking the profile and erasing the entry under one lock means a single caller restores it.
      // The restore itself runs after the lock is released, so other users of the table do not
      // wait for it.
      saved = std::move(it->second.saved);
      holds.table.erase(it);
    }
  }
  if (saved) pipewire_profile::restore_profile(*saved);

  const auto& make_host = machine().host;
  auto host = make_host ? make_host() : platform::audio::default_host();
  const auto& timings = pipewire_profile::timings();
  // A null host skips the loop and ends in the warning. The sleeps add up to reclaim_tries times
  // reclaim_interval, and the listing time comes on top.
  for (int attempt = 0; host && attempt < timings.reclaim_tries; ++attempt) {
    if (auto device = find(*host, name)) {
      log::info("Sortie '{}' rendue à PipeWire pour la lecture partagée", name);
      return device;
    }
    std::this_thread::sleep_for(timings.reclaim_interval);
  }
  log::warn("Sortie '{}' toujours absente après son retour à PipeWire", name);
  return std::nullopt;
}

}  // namespace kal::core::audio_output::device_lookup
