#pragma once
// The back-end that hands a playback to the AirPlay sender: 44100 Hz stereo,
// 16 exact bits; the sender's own thread runs the render closure.
#include <cstdint>
#include <optional>

#include "core/audio_output/audio_output.hpp"
#include "core/sender/airplay_track.hpp"

namespace kal::core::audio_output {

class AirplayOutput final : public AudioOutput {
 public:
  AirplayOutput(sender::Receiver receiver, sender::AirplaySource pending);
  // Detaches from the sender: its current track is taken out when it is
  // still this output's.
  ~AirplayOutput() override;

  // Attaches to the sender; a second call does nothing. StartFailed with the
  // sender's text (the source is used up then too).
  std::expected<void, AudioOutputError> start() override;
  std::uint32_t output_sample_rate() const override { return 44100; }
  std::uint16_t output_channels() const override { return 2; }
  std::string_view device_name() const override { return receiver_.name; }
  std::uint8_t backend() const override { return backend_airplay; }
  std::uint32_t bits_exacts() const override { return 16; }

 private:
  std::optional<std::uint64_t> attached_id_;
  sender::Receiver receiver_;
  std::optional<sender::AirplaySource> pending_;
};

}  // namespace kal::core::audio_output
