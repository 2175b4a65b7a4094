#pragma once
// The play thread's calls into the outputs: finding the device, deciding
// whether exclusive output runs at the source rate, and making the back-end.
// Each port is one implementation of the whole set; the play thread keeps one.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_output/audio_output.hpp"
#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::core::sender {
struct Receiver;
}

namespace kal::core::audio_output {

namespace exclusive_alsa {
enum class SampleFormat : std::uint8_t;
}

struct ChosenDevice {
  platform::audio::OutputDevice device;
  platform::audio::DeviceDescription description;
  platform::audio::DeviceConfig default_config;
};

struct PcmOutput {
  std::unique_ptr<AudioOutput> output;
  std::optional<FallbackReason> fallback;  // an exclusive attempt fell back to the shared output
};

// The card a DSD-to-PCM playback opens exclusively, as its probe found it.
struct DsdCard {
  std::string hw_id;
  std::uint64_t period = 0;
  exclusive_alsa::SampleFormat format{};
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

  // DSD-to-PCM playback's own calls; each default is inert (no host, no
  // card, nothing held).

  // The host DSD streams are built on: the shared output's. Null: none.
  virtual std::shared_ptr<platform::audio::Host> dsd_host() { return nullptr; }
  // Closes the persistent shared stream, so that the card or a stream of
  // its own can be opened. Blocking.
  virtual void close_shared() {}
  // The device carrying `name` once its card, held for exclusive playback,
  // went back to the sound server; none when it was not held or stays absent.
  virtual std::optional<ChosenDevice> reclaim_if_held(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // The first candidate name that maps to a hw: card decides: its probe at
  // `rate` and `channels` answers the card or the probe's refusal;
  // appareil_introuvable when no name maps to a card. Blocking.
  virtual std::expected<DsdCard, FallbackReason> probe_dsd_exclusive(const std::vector<std::string>& candidates,
                                                                     std::uint32_t rate, std::uint16_t channels) {
    (void)candidates, (void)rate, (void)channels;
    return std::unexpected(FallbackReason::AppareilIntrouvable);
  }
  // A started exclusive output on the probed card draining `reader`; it
  // takes part in the flush of a seek through `flush`. Its failure() tells
  // a card lost while playing.
  virtual std::expected<std::unique_ptr<AudioOutput>, AudioOutputError> open_dsd_exclusive(
      const DsdCard& card, std::string device_name, std::uint32_t rate, std::uint16_t channels,
      RingReader<float> reader, PlaybackAtomics atomics, Cell<bool> flush) {
    (void)rate, (void)channels, (void)reader, (void)atomics, (void)flush, (void)device_name;
    return std::unexpected(AudioOutputError(AudioOutputError::Kind::DeviceNotFound, card.hw_id));
  }
};

}  // namespace kal::core::audio_output
