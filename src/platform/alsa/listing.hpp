#pragma once
// What ALSA lists: the PCMs its configuration names, and the sound cards.
// Blocking (reads the configuration and the kernel's card list); any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/alsa/error.hpp"

namespace kal::platform::alsa {

// One PCM hint: its NAME, DESC and IOID ("Input", "Output", none for both).
struct PcmHint {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> ioid;
};

// The PCM hints of every card and of the configuration, in ALSA's order.
Expected<std::vector<PcmHint>> pcm_hints();

// One sound card: its number and snd_card_get_name's answer (none when that
// call failed).
struct CardName {
  std::uint32_t index = 0;
  std::optional<std::string> name;
};

// The cards in ascending number; none on a machine (or container) without.
std::vector<CardName> card_names();

}  // namespace kal::platform::alsa
