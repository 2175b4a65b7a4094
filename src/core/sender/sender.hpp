#pragma once
// The AirPlay receiver chosen as output. The slot starts empty and stays so
// until the network players fill it; the play thread and the outputs only
// ask whether one is chosen and read its record.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kal::core::sender {

// One AirPlay receiver a sender can use.
struct Receiver {
  std::string id{};    // "airplay:" and the instance label
  std::string name{};  // shown to the user
  std::string model{};
  std::uint32_t address = 0;  // IPv4, host order
  std::uint16_t port = 0;     // RTSP
  bool encrypted = false;
  bool metadata_text = false;
  bool metadata_artwork = false;
  bool metadata_progress = false;
};
using AirplayDevice = Receiver;

// The chosen receiver, or none.
std::optional<Receiver> selected();
// A receiver is chosen.
bool is_active();
// Fills (or, with none, empties) the chosen-receiver slot.
void select(std::optional<Receiver> receiver);
// Tells the chosen receiver which file now plays; nothing without one.
void now_playing(std::string path);

// The receivers answering within `window`, sorted by name. Blocking.
std::vector<Receiver> discover(std::chrono::milliseconds window);
// Takes the running engine out and shuts it down; LAG_FRAMES back to 0.
// Blocking.
void drop_engine();

// The AirPlay sender's operations behind the calls above, installed at
// start; until then discover finds nothing, drop_engine only resets
// LAG_FRAMES and now_playing does nothing.
struct SenderHooks {
  std::function<std::vector<Receiver>(std::chrono::milliseconds)> discover;
  std::function<void()> drop_engine;
  std::function<void(std::string)> now_playing;  // called only while a receiver is chosen
};
void set_hooks(SenderHooks hooks);

// Audio frames the sender holds between the engine and the receiver; 0
// while no sender runs.
extern std::atomic<std::uint64_t> LAG_FRAMES;

}  // namespace kal::core::sender
