#pragma once
// The play thread's calls into the outputs: finding the device, deciding
// whether exclusive output runs at the source rate, and making the back-end.
// Each port is one implementation of the whole set; the play thread keeps one.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/audio_output/audio_output.hpp"
#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::core::sender {
struct Receiver;
}

namespace kal::core::audio_output {

struct ChosenDevice {
  platform::audio::OutputDevice device;
  platform::audio::DeviceDescription description;
  platform::audio::DeviceConfig default_config;
};

struct PcmOutput {
  std::unique_ptr<AudioOutput> output;
  std::optional<FallbackReason> fallback;  // an exclusive attempt fell back to the shared output
};

class OutputPort {
 public:
  virtual ~OutputPort() = default;

  // The library's default host is the ALSA host (no sound server answers).
  virtual bool host_is_alsa() = 0;
  // The device carrying `name` (or the system output when absent or none
  // given), its description and default stream; "Pas de périphérique audio"
  // when the system has no output at all.
  virtual Result<ChosenDevice> choose(const std::optional<std::string>& name) = 0;
  // The exclusive output would open the device at exactly this rate and
  // channel count. Never fails.
  virtual bool exclusif_au_rate_source(const std::string& device_name, std::uint32_t rate,
                                       std::uint16_t channels) = 0;
  // The user wants exclusive output and it is possible now.
  virtual bool exclusive_wanted() = 0;
  // The PCM back-end for one playback; takes every argument.
  virtual std::expected<PcmOutput, AudioOutputError> create_pcm_output(
      bool exclusive, std::uint16_t channels, platform::audio::OutputDevice device,
      platform::audio::StreamConfig config, std::string label, std::string device_name,
      PlaybackAtomics atomics, DecodeSharedState state, RingReader<float> reader) = 0;
  // The AirPlay back-end (44100 Hz, 2 channels). Never fails.
  virtual std::unique_ptr<AudioOutput> create_airplay_output(const sender::Receiver& receiver,
                                                             PlaybackAtomics atomics,
                                                             DecodeSharedState state,
                                                             RingReader<float> reader) = 0;
};

}  // namespace kal::core::audio_output
