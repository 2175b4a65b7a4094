#pragma once
// Onkyo receivers: ISCP messages in eISCP frames over TCP.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/amp_remote/model.hpp"

namespace kal::core::amp_remote {

namespace onkyo {

// A jacket-art transfer longer than this much hexadecimal text is dropped.
inline constexpr std::size_t max_art_hex = 16U << 20U;

// The frame of one message for a unit ('1' for a receiver).
std::string frame_unit(char unit, std::string_view message);

// The first complete frame: bytes consumed (any junk before its magic
// included) and its message, absent when the payload is no ISCP message.
// Nothing while no frame is complete.
struct Found {
  std::size_t consumed = 0;
  std::optional<std::string> message;
};
std::optional<Found> next_message(std::string_view bytes);

// A hexadecimal volume parameter, halved on a half-step scale.
std::optional<float> hex_volume(std::string_view parameter, float step);

// A tone parameter: "00", "+X" or "-X" with one hexadecimal digit.
std::optional<std::int32_t> parse_tone(std::string_view parameter);

// The receiver's NRI description: inputs, zones, volume scale, tone range.
void apply_nri(std::string_view xml, Status& status);

// The port discovery queries go to, and the answers' default control port.
inline constexpr std::uint16_t discovery_port = 60128;
// The two "ECNQSTN" query frames, unit 'x' then 'p'.
std::vector<std::string> discovery_queries();
// The receiver of an "ECN" answer, the first frame of `datagram`, sent
// from `sender`: "ECN{model}/{port}/{region}/{id}".
std::optional<Amp> parse_discovery(std::string_view datagram, std::string_view sender);

}  // namespace onkyo

class OnkyoCodec final : public Codec {
 public:
  std::vector<std::string> hello() override;
  std::string keepalive() override;
  std::vector<std::string> encode(const Command& command, Status& status) override;
  std::size_t feed(std::string_view bytes, Status& status, std::size_t& scanned) override;

  // One ISCP message.
  void apply(std::string_view message, Status& status);

 private:
  void apply_jacket_art(std::string_view parameter, Status& status);

  char art_kind_ = '1';
  std::optional<std::string> art_hex_;
  bool art_dropped_ = false;  // past max_art_hex: the rest of the transfer is ignored
};

}  // namespace kal::core::amp_remote
