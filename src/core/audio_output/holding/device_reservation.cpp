#include "core/audio_output/holding/device_reservation.hpp"

#include "helper/string/number.hpp"

namespace kal::core::audio_output::device_reservation {

std::optional<std::uint32_t> card_index_from_hw_id(std::string_view hw_id) noexcept {
  if (!hw_id.starts_with("hw:")) return std::nullopt;
  hw_id.remove_prefix(3);
  return helper::string::parse_unsigned<std::uint32_t>(hw_id.substr(0, hw_id.find(',')));
}

}  // namespace kal::core::audio_output::device_reservation
