#pragma once
// Switching a card's PipeWire profile off and back, and what that needs of
// pw-dump's answer.
#include <cstdint>
#include <optional>

#include "platform/json/json.hpp"

namespace kal::core::audio_output::pipewire_profile {

// A number as pw-dump writes it: a non-negative JSON integer (its low 32
// bits), or a string of decimal digits with an optional "+" within 32 bits.
// Any other value is none.
std::optional<std::uint32_t> number(const platform::json::Json& value);

}  // namespace kal::core::audio_output::pipewire_profile
