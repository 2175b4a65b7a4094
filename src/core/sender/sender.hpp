#pragma once
// The AirPlay receiver chosen as output. The slot starts empty and stays so
// until the network players fill it; the play thread and the outputs only
// ask whether one is chosen and read its record.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace kal::core::sender {

// One AirPlay receiver; the outputs read only its display name.
struct Receiver {
  std::string id;    // "airplay:" and the instance label
  std::string name;  // shown to the user
};

// The chosen receiver, or none.
std::optional<Receiver> selected();
// A receiver is chosen.
bool is_active();
// Fills (or, with none, empties) the chosen-receiver slot.
void select(std::optional<Receiver> receiver);
// Tells the chosen receiver which file now plays; nothing without one.
void now_playing(std::string path);

// Audio frames the sender holds between the engine and the receiver; 0
// while no sender runs.
extern std::atomic<std::uint64_t> LAG_FRAMES;

}  // namespace kal::core::sender
