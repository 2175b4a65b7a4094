/*
 * Provides the output port a PlaybackServices record starts with when no real one is given. Its
 * answers are fixed and it keeps no state, so nothing has to be called in any order. Creating a
 * PCM output can report failure directly, whereas creating an AirPlay output returns a bare
 * object, whose own start carries the refusal.
 */
#include "core/audio_player/playback_services.hpp"

namespace kal::core::audio_player {

namespace {

using audio_output::AudioOutputError;

// The getters stay readable even though start fails: they give a plausible format with no zero
// rate or channel count.
class NoAirplayOutput final : public audio_output::AudioOutput {
 public:
  std::expected<void, AudioOutputError> start() override {
    return std::unexpected(AudioOutputError(AudioOutputError::Kind::StartFailed, "AirPlay"));
  }
  std::uint32_t output_sample_rate() const override { return 44100; }
  std::uint16_t output_channels() const override { return 2; }
  std::string_view device_name() const override { return "AirPlay"; }
  std::uint8_t backend() const override { return audio_output::backend_airplay; }
  std::uint32_t bits_exacts() const override { return 16; }
};

class NoOutputPort final : public audio_output::OutputPort {
 public:
  bool host_is_alsa() override { return false; }
  Result<audio_output::ChosenDevice> choose(const std::optional<std::string>&) override {
    return fail("Pas de périphérique audio");
  }
  bool exclusif_au_rate_source(const std::string&, std::uint32_t, std::uint16_t) override { return false; }
  bool exclusive_wanted() override { return false; }
  std::expected<audio_output::PcmOutput, AudioOutputError> create_pcm_output(
      bool, std::uint16_t, platform::audio::OutputDevice, platform::audio::StreamConfig, std::string,
      std::string device_name, audio_output::PlaybackAtomics, audio_output::DecodeSharedState,
      audio_output::RingReader<float>) override {
    // The requested name travels in the error, so the caller can say which device is missing. The
    // by-value ring reader and shared state are released with the call.
    return std::unexpected(AudioOutputError(AudioOutputError::Kind::DeviceNotFound, std::move(device_name)));
  }
  std::unique_ptr<audio_output::AudioOutput> create_airplay_output(const sender::Receiver&,
                                                                   audio_output::PlaybackAtomics,
                                                                   audio_output::DecodeSharedState,
                                                                   audio_output::RingReader<float>) override {
    return std::make_unique<NoAirplayOutput>();
  }
};

}  // namespace

// Every call builds a new port, so records left at their default do not share one.
std::shared_ptr<audio_output::OutputPort> make_no_output_port() {
  return std::make_shared<NoOutputPort>();
}

}  // namespace kal::core::audio_player
