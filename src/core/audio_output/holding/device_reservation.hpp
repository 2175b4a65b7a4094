#pragma once
// Reserving a sound card for the program's own exclusive use.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kal::core::audio_output::device_reservation {

// The card number N of an ALSA id "hw:N" or "hw:N,M" (lower-case "hw:", N an
// unsigned 32-bit decimal with an optional "+"); none for any other id.
std::optional<std::uint32_t> card_index_from_hw_id(std::string_view hw_id) noexcept;

}  // namespace kal::core::audio_output::device_reservation
