#pragma once
// Reserving a sound card for the program's own exclusive use: first by
// switching its PipeWire profile off (counted in pipewire_profile::HOLDS),
// else through org.freedesktop.ReserveDevice1 on the session bus.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace kal::core::audio_output::device_reservation {

// The card number N of an ALSA id "hw:N" or "hw:N,M" (lower-case "hw:", N an
// unsigned 32-bit decimal with an optional "+"); none for any other id.
std::optional<std::uint32_t> card_index_from_hw_id(std::string_view hw_id) noexcept;

// One held reservation of a card. Move-only; destroying it gives the card
// back: through the delayed restore of pipewire_profile::release for the
// sound-server route, at once (ReleaseName) for the bus route.
class DeviceReservation {
 public:
  enum class Mode { PipeWire, DBus };

  // Reserves card `card`: the sound-server route, then the bus route. Only
  // the bus route fails (its error text). Blocking, on a playback thread,
  // never under a lock of the caller's.
  static Result<DeviceReservation> acquire(std::uint32_t card);
  // The bus route alone.
  static Result<DeviceReservation> acquire_dbus(std::uint32_t card);

  DeviceReservation(DeviceReservation&& other) noexcept;
  DeviceReservation& operator=(DeviceReservation&& other) noexcept;
  ~DeviceReservation();

  Mode mode() const { return mode_; }
  std::uint32_t card() const { return card_; }

  // What a bus reservation keeps alive: its connection, the holder object
  // and the thread that serves it.
  struct Bus;

 private:
  DeviceReservation(Mode mode, std::uint32_t card, std::unique_ptr<Bus> bus);
  void release() noexcept;

  Mode mode_ = Mode::PipeWire;
  std::uint32_t card_ = 0;
  bool live_ = false;
  std::unique_ptr<Bus> bus_;
};

}  // namespace kal::core::audio_output::device_reservation

namespace kal::core::audio_output {
using device_reservation::DeviceReservation;
}  // namespace kal::core::audio_output
