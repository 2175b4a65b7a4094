#pragma once
// Denon and Marantz receivers: ASCII messages ended by a carriage return on
// TCP port 23, both ways.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/amp_remote/model.hpp"

namespace kal::core::amp_remote {

class DenonCodec final : public Codec {
 public:
  std::vector<std::string> hello() override;
  std::string keepalive() override;
  std::chrono::milliseconds gap() override { return std::chrono::milliseconds(60); }
  std::vector<std::string> encode(const Command& command, Status& status) override;
  // Consumes up to just after the last carriage return.
  std::size_t feed(std::string_view bytes, Status& status, std::size_t& scanned) override;

  // One received line, without its carriage return.
  void apply(std::string_view line, Status& status);
  // caps.inputs from the reported names less the deleted sources.
  void refresh_inputs(Status& status) const;

 private:
  std::vector<std::pair<std::string, std::string>> source_names_;
  std::vector<std::string> deleted_sources_;
};

namespace denon {

// The screen text of a network-screen line: up to the first NUL, trimmed.
std::string apply_screen(std::string_view rest);

// A two- or three-digit volume text ("99" is 0.0, a third digit adds 0.5).
std::optional<float> read_volume(std::string_view text);

// A Denon or Marantz receiver found by UPnP, as an amplifier on port 23;
// nothing for other makers and for HEOS speakers and sound bars.
std::optional<Amp> amp_from_upnp(std::string_view udn, std::string_view friendly_name, std::string_view manufacturer,
                                 std::string_view model_name, std::string_view ip);

}  // namespace denon
}  // namespace kal::core::amp_remote
