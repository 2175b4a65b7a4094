#pragma once
// The exclusive road of the real output factory in front of a test card:
// the devices of a null port (one card, "Kal Test Card" at 48 kHz), the
// program's factory for the rest, over a private ALSA root under the test's
// folder (the card's hw: PCM comes from an AlsaConfig there).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_output/output_factory.hpp"
#include "support/null_output_port.hpp"

namespace kal::test {

inline NullPortSettings exclusive_card_device() {
  NullPortSettings settings;
  settings.device_name = "Kal Test Card";
  settings.rate = 48000;
  return settings;
}

// The factory's environment: `dir`/root as the system root, card 0 named
// like the null port's device, no sound server to ask.
inline core::audio_output::ExclusiveEnv exclusive_card_env(const std::filesystem::path& dir) {
  static core::dsd::dop_alsa::SoundServerNames names;
  std::filesystem::create_directories(dir / "root/dev/snd");
  core::audio_output::ExclusiveEnv env;
  env.root = dir / "root";
  env.lookup.cards = [] { return std::vector<platform::alsa::CardName>{{0, "Kal Test Card"}}; };
  env.lookup.pw_dump = {};
  env.lookup.cache = &names;
  return env;
}

class ExclusiveCardPort final : public core::audio_output::OutputPort {
 public:
  explicit ExclusiveCardPort(core::audio_output::ExclusiveEnv env)
      : null_(exclusive_card_device()), program_(core::audio_output::make_output_port(std::move(env))) {}

  bool host_is_alsa() override { return false; }
  Result<core::audio_output::ChosenDevice> choose(const std::optional<std::string>& name) override {
    return null_.choose(name);
  }
  bool exclusif_au_rate_source(const std::string& device_name, std::uint32_t rate,
                               std::uint16_t channels) override {
    return program_->exclusif_au_rate_source(device_name, rate, channels);
  }
  bool exclusive_wanted() override { return program_->exclusive_wanted(); }
  std::expected<core::audio_output::PcmOutput, core::audio_output::AudioOutputError> create_pcm_output(
      bool exclusive, std::uint16_t channels, platform::audio::OutputDevice device,
      platform::audio::StreamConfig config, std::string label, std::string device_name,
      core::audio_output::PlaybackAtomics atomics, core::audio_output::DecodeSharedState state,
      core::audio_output::RingReader<float> reader) override {
    return program_->create_pcm_output(exclusive, channels, std::move(device), config, std::move(label),
                                       std::move(device_name), std::move(atomics), std::move(state),
                                       std::move(reader));
  }
  std::unique_ptr<core::audio_output::AudioOutput> create_airplay_output(
      const core::sender::Receiver& receiver, core::audio_output::PlaybackAtomics atomics,
      core::audio_output::DecodeSharedState state, core::audio_output::RingReader<float> reader) override {
    return null_.create_airplay_output(receiver, std::move(atomics), std::move(state), std::move(reader));
  }

 private:
  NullOutputPort null_;
  std::shared_ptr<core::audio_output::OutputPort> program_;
};

}  // namespace kal::test
