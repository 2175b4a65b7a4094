#include "core/audio_output/output_factory.hpp"

#include "core/audio_output/airplay_output.hpp"
#include "core/audio_output/device_lookup.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/audio_output/shared_stream_output.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_output {

namespace audio = platform::audio;

bool exclusif_au_rate_source(const std::string&, std::uint32_t, std::uint16_t) {
  return false;
}

std::expected<PcmOutput, AudioOutputError> create_pcm_output(bool exclusive, std::uint16_t /*channels*/,
                                                             audio::OutputDevice device, audio::StreamConfig config,
                                                             std::string label, std::string device_name,
                                                             PlaybackAtomics atomics, DecodeSharedState state,
                                                             RingReader<float> reader) {
  std::optional<FallbackReason> reason;
  if (exclusive) shared_engine::close();
  std::string name = std::move(label);
  if (auto reclaimed = device_lookup::reclaim_if_held(device_name)) {
    auto description = reclaimed->description();
    name = description ? description->name : device_name;
    device = std::move(*reclaimed);
  }
  auto render = render_fn(std::move(reader), std::move(atomics), std::move(state), config.rate);
  auto output = std::make_unique<SharedStreamOutput>(
      SharedStreamOutput::Pending{shared_engine::host(), std::move(device), config, std::move(render)}, name);
  log::info("🎚️  Audio backend : sortie partagée ({})", name);
  return PcmOutput{std::move(output), reason};
}

std::unique_ptr<AudioOutput> create_airplay_output(const sender::Receiver& receiver, PlaybackAtomics atomics,
                                                   DecodeSharedState state, RingReader<float> reader) {
  shared_engine::close();
  log::info("🎚️  Audio backend : AirPlay ({})", receiver.name);
  auto render = render_fn(std::move(reader), atomics, state, 44100);
  return std::make_unique<AirplayOutput>(receiver,
                                         sender::AirplaySource{std::move(render), std::move(atomics), std::move(state)});
}

namespace {

class ProgramOutputPort final : public OutputPort {
 public:
  bool host_is_alsa() override { return shared_engine::host()->kind() == audio::HostKind::Alsa; }

  Result<ChosenDevice> choose(const std::optional<std::string>& name) override {
    auto device = device_lookup::choose(*shared_engine::host(), name);
    if (!device) return fail(device.error());
    auto description = device->description();
    if (!description) return fail(description.error());
    auto config = device->default_output_config();
    if (!config) return fail(config.error());
    return ChosenDevice{std::move(*device), std::move(*description), *config};
  }

  bool exclusif_au_rate_source(const std::string& device_name, std::uint32_t rate, std::uint16_t channels) override {
    return audio_output::exclusif_au_rate_source(device_name, rate, channels);
  }

  bool exclusive_wanted() override { return preference::current_preference(); }

  std::expected<PcmOutput, AudioOutputError> create_pcm_output(bool exclusive, std::uint16_t channels,
                                                               audio::OutputDevice device, audio::StreamConfig config,
                                                               std::string label, std::string device_name,
                                                               PlaybackAtomics atomics, DecodeSharedState state,
                                                               RingReader<float> reader) override {
    return audio_output::create_pcm_output(exclusive, channels, std::move(device), config, std::move(label),
                                           std::move(device_name), std::move(atomics), std::move(state),
                                           std::move(reader));
  }

  std::unique_ptr<AudioOutput> create_airplay_output(const sender::Receiver& receiver, PlaybackAtomics atomics,
                                                     DecodeSharedState state, RingReader<float> reader) override {
    return audio_output::create_airplay_output(receiver, std::move(atomics), std::move(state), std::move(reader));
  }
};

}  // namespace

std::shared_ptr<OutputPort> make_output_port() {
  return std::make_shared<ProgramOutputPort>();
}

}  // namespace kal::core::audio_output
