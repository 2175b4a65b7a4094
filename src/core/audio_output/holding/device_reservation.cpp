/*
 * Takes a sound card for one reservation object and gives it back when that object dies. acquire
 * works on the shared table profile::HOLDS under its mutex: a card already there is counted up,
 * otherwise its profile is switched off and a hold recorded. When the listing or the switch fails,
 * it unlocks and tries acquire_dbus. A bus reservation ends at once on release, while the last
 * PipeWire one starts a detached thread that restores the profile later. A stamp ties that thread
 * to its release, so an acquire in between makes it do nothing.
 */
#include "core/audio_output/holding/device_reservation.hpp"

#include <fmt/core.h>

#include <thread>

#include "core/audio_output/holding/pipewire_profile.hpp"
#include "helper/string/number.hpp"
#include "platform/dbus/reserve_device.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_output::device_reservation {

std::optional<std::uint32_t> card_index_from_hw_id(std::string_view hw_id) noexcept {
  if (!hw_id.starts_with("hw:")) return std::nullopt;
  hw_id.remove_prefix(3);
  // For "hw:1,0" the text up to the comma is "1". Without a comma, as in "hw:2", find gives npos
  // and substr keeps the whole rest.
  return helper::string::parse_unsigned<std::uint32_t>(hw_id.substr(0, hw_id.find(',')));
}

namespace {

namespace bus = platform::dbus::reserve_device;
namespace profile = pipewire_profile;

constexpr std::int32_t priority = 1000000;
// RequestName flags: allow replacement 1, replace existing 2, do not queue 4.
constexpr std::uint32_t first_request = 1 | 4;
// Replace existing is added only here: the first request must not push out an owner before
// RequestRelease has been granted.
constexpr std::uint32_t request_after_release = 1 | 2 | 4;
constexpr std::uint32_t primary_owner = 1, in_queue = 2, exists = 3, already_owner = 4;
constexpr auto settle_after_take_over = std::chrono::milliseconds(200);

// Detenteur: what our holder object answers to any peer for the life of a bus
// reservation. It keeps the card: RequestRelease is refused at every priority.
bus::Holder detenteur(std::uint32_t card) {
  return bus::Holder{
      priority,
      "Kalvestra",
      fmt::format("hw:{}", card),
      false,
      {"Un autre programme veut la carte. On la garde : la lecture DSD tourne, et",
       "la rendre en plein morceau n'est pas prévu. WirePlumber, dont la priorité",
       "est bien plus basse, attend alors qu'on rende le nom pour le reprendre."},
  };
}

void log_bus_fallback(std::uint32_t card, const std::string& why) {
  log::debug("🔒 PipeWire indisponible pour la carte {} ({}) → réservation D-Bus", card, why);
}

}  // namespace

struct DeviceReservation::Bus {
  std::unique_ptr<bus::Connection> connection;
  std::string name;
};

DeviceReservation::DeviceReservation(Mode mode, std::uint32_t card, std::unique_ptr<Bus> bus)
    : mode_(mode), card_(card), live_(true), bus_(std::move(bus)) {}

DeviceReservation::DeviceReservation(DeviceReservation&& other) noexcept
    : mode_(other.mode_), card_(other.card_), live_(other.live_), bus_(std::move(other.bus_)) {
  // mode_ and card_ keep their values in the source, so clearing its live_ is what stops one
  // reservation from being counted down twice.
  other.live_ = false;
}

DeviceReservation& DeviceReservation::operator=(DeviceReservation&& other) noexcept {
  if (this != &other) {
    release();
    mode_ = other.mode_;
    card_ = other.card_;
    live_ = other.live_;
    bus_ = std::move(other.bus_);
    other.live_ = false;
  }
  return *this;
}

DeviceReservation::~DeviceReservation() {
  release();
}

Result<DeviceReservation> DeviceReservation::acquire(std::uint32_t card) {
  {
    // The mutex stays locked from the look-up to the new entry. Otherwise two threads could both
    // find no hold, and the second would see the profile already off and save nothing.
    std::unique_lock lock(profile::HOLDS.mutex);
    auto& table = profile::HOLDS.table;
    if (const auto it = table.find(card); it != table.end()) {
      // A hold at count 0 is one whose restore is still waiting: it goes to 1 with a new stamp,
      // the waiting thread then leaves it alone, and the saved profile remains for the last
      // release.
      ++it->second.count;
      it->second.generation = profile::next_stamp();
      return DeviceReservation(Mode::PipeWire, card, nullptr);
    }
    auto cards = profile::read_cards();
    if (!cards) {
      lock.unlock();
      log_bus_fallback(card, cards.error());
    } else {
      const profile::Card* listed = nullptr;
      for (const auto& [number, c] : *cards)
        if (number == card) {
          listed = &c;
          break;
        }
      if (listed == nullptr || listed->active_profile == "off") {
        // Nothing was switched, so the hold has no saved profile and only counts.
        table.emplace(card, profile::Hold{std::nullopt, profile::next_stamp(), 1});
        return DeviceReservation(Mode::PipeWire, card, nullptr);
      }
      if (auto switched = profile::apply_profile(*listed, "off"); !switched) {
        lock.unlock();
        log_bus_fallback(card, switched.error());
      } else {
        log::info("🔒 Carte audio {} libérée par PipeWire (profil « {} » → « {} »)", card, listed->active_profile,
                  "off");
        // Written only once the switch has worked. Older lines for the device go first, so it ends
        // with one line holding the latest profile.
        auto lines = profile::marker_lines();
        std::erase_if(lines, [&](const std::string& line) { return profile::marker_key(line) == listed->device_name; });
        lines.push_back(listed->device_name + "\t" + listed->active_profile);
        profile::write_marker(lines);
        table.emplace(card, profile::Hold{profile::Saved{listed->device_name, listed->active_profile},
                                          profile::next_stamp(), 1});
        return DeviceReservation(Mode::PipeWire, card, nullptr);
      }
    }
  }
  return acquire_dbus(card);
}

Result<DeviceReservation> DeviceReservation::acquire_dbus(std::uint32_t card) {
  auto opened = bus::Connection::open();
  if (!opened) return fail(fmt::format("session D-Bus: {}", opened.error()));
  auto held = std::make_unique<Bus>(Bus{std::move(*opened), fmt::format("org.freedesktop.ReserveDevice1.Audio{}", card)});
  bus::Connection& connection = *held->connection;
  const std::string path = fmt::format("/org/freedesktop/ReserveDevice1/Audio{}", card);
  // Every error return below closes the connection, with its object and names.
  if (auto exported = connection.export_holder(path, detenteur(card)); !exported)
    return fail(fmt::format("objet ReserveDevice1: {}", exported.error()));

  auto first = connection.request_name(held->name, first_request);
  if (!first) return fail(fmt::format("request_name: {}", first.error()));
  // Answers 1 and 4 mean the name is ours; 2 and 3 mean another owner has it and must be asked;
  // any other answer ends the attempt.
  if (*first == primary_owner || *first == already_owner) {
    log::info("🔒 Carte audio {} réservée (D-Bus, libre)", card);
    return DeviceReservation(Mode::DBus, card, std::move(held));
  }
  if (*first != in_queue && *first != exists) return fail(fmt::format("request_name: réponse {}", *first));

  log::debug("🔒 Carte {} tenue par le serveur son → négociation release", card);
  auto released = connection.request_release(held->name, path, priority);
  if (!released) return fail(fmt::format("RequestRelease: {}", released.error()));
  log::debug("🔒 RequestRelease(prio={}) → released={}", priority, *released ? "true" : "false");
  if (!*released) return fail("le serveur son refuse de libérer la carte");

  auto second = connection.request_name(held->name, request_after_release);
  if (!second) return fail(fmt::format("request_name (2e): {}", second.error()));
  if (*second == in_queue) return fail("réservation refusée après release: InQueue");
  if (*second == exists) return fail("réservation refusée après release: Exists");
  if (*second != primary_owner && *second != already_owner)
    return fail(fmt::format("request_name (2e): réponse {}", *second));
  // Only a card taken over from another holder waits these 200 ms; a free name has returned above.
  std::this_thread::sleep_for(settle_after_take_over);
  log::info("🔒 Carte audio {}, réservée (D-Bus, après release PipeWire)", card);
  return DeviceReservation(Mode::DBus, card, std::move(held));
}

void DeviceReservation::release() noexcept {
  if (!live_) return;
  live_ = false;
  if (mode_ == Mode::DBus) {
    if (bus_) {
      (void)bus_->connection->release_name(bus_->name);  // its failure changes nothing
      log::info("🔓 Carte audio {} relâchée (D-Bus)", card_);
      bus_.reset();  // closes the connection: the holder object goes with it
    }
    return;
  }
  std::uint64_t stamp = 0;
  {
    std::lock_guard lock(profile::HOLDS.mutex);
    const auto it = profile::HOLDS.table.find(card_);
    if (it == profile::HOLDS.table.end()) return;
    const std::uint32_t before = it->second.count;
    // From 2 the count falls to 1 and the card stays held. From 1 it falls to 0 and the restore is
    // scheduled. At 0 it is left alone, as the unsigned count would wrap.
    if (before > 0) --it->second.count;
    if (before > 1) return;
    stamp = it->second.generation = profile::next_stamp();
  }
  // release is noexcept and starting a thread can throw. The thread gets copies of the card and
  // stamp, so it can outlive this object; it starts after the lock is dropped.
  try {
    std::thread(profile::release, card_, stamp).detach();
  } catch (...) {
    // No thread: the hold waits at count 0 for the next acquire or a reclaim.
  }
}

}  // namespace kal::core::audio_output::device_reservation
