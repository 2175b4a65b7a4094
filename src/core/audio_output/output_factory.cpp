/*
 * Builds the output behind a playback: an exclusive ALSA stream on a hw: card, the shared system
 * stream, or AirPlay. The free functions hold the logic and reach the machine through an
 * ExclusiveEnv; the port class at the end keeps one such environment and forwards to them.
 * Exclusive paths go from device name to hw id, then probe, then open, and the open uses the
 * period and format the probe accepted. The shared engine's stream is common to the process, so
 * the PCM exclusive path and AirPlay close it first, while the DSD functions do not and rely on
 * close_shared() for that.
 */
#include "core/audio_output/output_factory.hpp"

#include "core/audio_output/airplay_output.hpp"
#include "core/audio_output/device_lookup.hpp"
#include "core/audio_output/exclusive/alsa_exclusive_output.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/audio_output/shared_stream_output.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_output {

namespace audio = platform::audio;

bool exclusif_au_rate_source(const std::string& device_name, std::uint32_t rate, std::uint16_t channels,
                             const ExclusiveEnv& env) {
  // Tested first because the probe below opens the card and may block; with exclusive output
  // unwanted or impossible, no device is touched.
  if (!preference::current_preference(env.root)) return false;
  const auto hw_id = dsd::dop_alsa::resolve_hw_id(device_name, env.lookup);
  if (!hw_id) return false;
  // Only the yes or no is kept. create_pcm_output probes again for the period and format, and its
  // answer can differ if the card's state changed in between.
  return exclusive_alsa::probe(*hw_id, rate, channels, env.alsa).has_value();
}

std::expected<PcmOutput, AudioOutputError> create_pcm_output(bool exclusive, std::uint16_t channels,
                                                             audio::OutputDevice device, audio::StreamConfig config,
                                                             std::string label, std::string device_name,
                                                             PlaybackAtomics atomics, DecodeSharedState state,
                                                             RingReader<float> reader, const ExclusiveEnv& env) {
  std::optional<FallbackReason> reason;
  if (exclusive) {
    // Comes before the probe, because the shared stream may hold the very card the probe has to
    // open. The close also stands when the attempt then falls back.
    shared_engine::close();
    // hw_id and, from the next condition on, accepted stay in scope through the whole chain, so
    // the last branch can dereference both without testing them again.
    if (const auto hw_id = dsd::dop_alsa::resolve_hw_id(device_name, env.lookup); !hw_id) {
      log::info("🎚️  Aucune carte hw: ne correspond à « {} » : sortie partagée à la place", device_name);
      reason = FallbackReason::AppareilIntrouvable;
    } else if (auto accepted = exclusive_alsa::probe(*hw_id, config.rate, channels, env.alsa); !accepted) {
      // A refusal is not an error here: control leaves the chain with the reason set and continues
      // on the shared path. Nothing has been moved from yet, so reader, atomics and state are
      // still whole there.
      reason = accepted.error();
    } else {
      // No fallback is possible from here on: reader, atomics and state are given away to this
      // attempt, so a failure has to go back as an error.
      auto output = AlsaExclusiveOutput::try_new(*hw_id, device_name, accepted->period, accepted->format, config.rate,
                                                 channels, std::move(reader), std::move(atomics), std::move(state),
                                                 env.alsa);
      if (!output) return std::unexpected(output.error());
      log::info("🎚️  Audio backend : ALSA exclusive ({}) — {} Hz / {} ch (bit-perfect)", (*output)->device_name(),
                (*output)->output_sample_rate(), (*output)->output_channels());
      return PcmOutput{std::move(*output), std::nullopt};
    }
  }
  std::string name = std::move(label);
  // Runs for every shared playback, not just after a fallback. When the card was held, the
  // reclaimed device replaces the one passed in, and the logged name follows it, or becomes
  // device_name if its description cannot be read.
  if (auto reclaimed = device_lookup::reclaim_if_held(device_name)) {
    auto description = reclaimed->description();
    name = description ? description->name : device_name;
    device = std::move(*reclaimed);
  }
  // The channel count of the closure comes from state.channels; the channels argument serves the
  // exclusive path alone.
  auto render = render_fn(std::move(reader), std::move(atomics), std::move(state), config.rate);
  auto output = std::make_unique<SharedStreamOutput>(
      SharedStreamOutput::Pending{shared_engine::host(), std::move(device), config, std::move(render)}, name);
  log::info("🎚️  Audio backend : sortie partagée ({})", name);
  // The reason is empty when exclusive was false, which tells a plain shared playback from a
  // fallback.
  return PcmOutput{std::move(output), reason};
}

std::expected<DsdCard, FallbackReason> probe_dsd_exclusive(const std::vector<std::string>& candidates,
                                                           std::uint32_t rate, std::uint16_t channels,
                                                           const ExclusiveEnv& env) {
  // With candidates A, B and C where only B and C map to cards, A is skipped and B's probe
  // decides; C is not tried even if B is refused.
  for (const auto& name : candidates) {
    const auto hw_id = dsd::dop_alsa::resolve_hw_id(name, env.lookup);
    if (!hw_id) continue;
    auto accepted = exclusive_alsa::probe(*hw_id, rate, channels, env.alsa);
    if (!accepted) return std::unexpected(accepted.error());
    return DsdCard{*hw_id, accepted->period, accepted->format};
  }
  return std::unexpected(FallbackReason::AppareilIntrouvable);
}

std::expected<std::unique_ptr<AudioOutput>, AudioOutputError> open_dsd_exclusive(
    const DsdCard& card, std::string device_name, std::uint32_t rate, std::uint16_t channels,
    RingReader<float> reader, PlaybackAtomics atomics, Cell<bool> flush, const ExclusiveEnv& env) {
  // A fresh state keeps memory_mode false and seek_target at -1. Only the flush cell is replaced
  // by the caller's, before the state is moved away, so that a flush requested outside reaches
  // this output.
  auto state = DecodeSharedState::create(channels);
  state.flush_requested = std::move(flush);
  auto output = AlsaExclusiveOutput::try_new(card.hw_id, std::move(device_name), card.period, card.format, rate,
                                             channels, std::move(reader), std::move(atomics), std::move(state),
                                             env.alsa);
  if (!output) return std::unexpected(output.error());
  // Started while still owned here, so the caller gets either a running output or just an error.
  if (auto started = (*output)->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<AudioOutput>(std::move(*output));
}

std::unique_ptr<AudioOutput> create_airplay_output(const sender::Receiver& receiver, PlaybackAtomics atomics,
                                                   DecodeSharedState state, RingReader<float> reader) {
  shared_engine::close();
  log::info("🎚️  Audio backend : AirPlay ({})", receiver.name);
  // atomics and state are copied, not moved, because the source below takes them too. The copies
  // share the same cells, so a pause or stop is seen by both; the reader goes to the closure
  // alone.
  auto render = render_fn(std::move(reader), atomics, state, 44100);
  return std::make_unique<AirplayOutput>(receiver,
                                         sender::AirplaySource{std::move(render), std::move(atomics), std::move(state)});
}

namespace {

class ProgramOutputPort final : public OutputPort {
 public:
  explicit ProgramOutputPort(ExclusiveEnv env) : env_(std::move(env)) {}

  bool host_is_alsa() override { return shared_engine::host()->kind() == audio::HostKind::Alsa; }

  // Any failing step fails the whole choice, a missing description included, whereas
  // reclaim_if_held puts an empty one in its place.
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
    // The qualifier is needed: inside the class the bare name finds this member, which hides the
    // free function and takes no environment.
    return audio_output::exclusif_au_rate_source(device_name, rate, channels, env_);
  }

  // Evaluated afresh at each call, so a flag changed between two calls counts at once.
  bool exclusive_wanted() override { return preference::current_preference(env_.root); }

  std::expected<PcmOutput, AudioOutputError> create_pcm_output(bool exclusive, std::uint16_t channels,
                                                               audio::OutputDevice device, audio::StreamConfig config,
                                                               std::string label, std::string device_name,
                                                               PlaybackAtomics atomics, DecodeSharedState state,
                                                               RingReader<float> reader) override {
    return audio_output::create_pcm_output(exclusive, channels, std::move(device), config, std::move(label),
                                           std::move(device_name), std::move(atomics), std::move(state),
                                           std::move(reader), env_);
  }

  std::unique_ptr<AudioOutput> create_airplay_output(const sender::Receiver& receiver, PlaybackAtomics atomics,
                                                     DecodeSharedState state, RingReader<float> reader) override {
    return audio_output::create_airplay_output(receiver, std::move(atomics), std::move(state), std::move(reader));
  }

  std::shared_ptr<audio::Host> dsd_host() override { return shared_engine::host(); }
  void close_shared() override { shared_engine::close(); }

  std::optional<ChosenDevice> reclaim_if_held(const std::string& name) override {
    auto device = device_lookup::reclaim_if_held(name);
    if (!device) return std::nullopt;
    auto config = device->default_output_config();
    if (!config) return std::nullopt;
    // Read before the return moves the device away. Unlike the default config, without which
    // nothing is returned, a description that fails is tolerated.
    auto description = device->description();
    return ChosenDevice{std::move(*device), description ? std::move(*description) : audio::DeviceDescription{},
                        *config};
  }

  std::expected<DsdCard, FallbackReason> probe_dsd_exclusive(const std::vector<std::string>& candidates,
                                                             std::uint32_t rate, std::uint16_t channels) override {
    return audio_output::probe_dsd_exclusive(candidates, rate, channels, env_);
  }

  std::expected<std::unique_ptr<AudioOutput>, AudioOutputError> open_dsd_exclusive(
      const DsdCard& card, std::string device_name, std::uint32_t rate, std::uint16_t channels,
      RingReader<float> reader, PlaybackAtomics atomics, Cell<bool> flush) override {
    return audio_output::open_dsd_exclusive(card, std::move(device_name), rate, channels, std::move(reader),
                                            std::move(atomics), std::move(flush), env_);
  }

 private:
  // Shared by the probe and the open that follows it, so both see the same machine.
  ExclusiveEnv env_;
};

}  // namespace

std::shared_ptr<OutputPort> make_output_port(ExclusiveEnv env) {
  return std::make_shared<ProgramOutputPort>(std::move(env));
}

}  // namespace kal::core::audio_output
