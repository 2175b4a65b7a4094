/*
 * Answers the play thread's calls from the test's settings and logs what was asked. Methods that
 * build an answer work on a copy of the settings from current(), so a set() during a call affects
 * later calls only. The three kinds of output are CaptureOutputs fed by the caller's ring reader;
 * their shared records go into one list, which stays readable after an output is gone.
 */
#include "support/null_output_port.hpp"

namespace kal::test {

namespace audio = platform::audio;
using core::audio_output::AudioOutputError;
using core::audio_output::ChosenDevice;
using core::audio_output::PcmOutput;

Result<ChosenDevice> NullOutputPort::choose(const std::optional<std::string>& name) {
  // Taken before the lock below: current() locks the same mutex, which is not recursive.
  const NullPortSettings s = current();
  {
    std::lock_guard lock(mutex_);
    // Logged before the refusal, so a name asked for while no_device is set still shows in
    // chosen_names().
    chosen_.push_back(name);
  }
  if (s.no_device) return fail("Pas de périphérique audio");
  ChosenDevice chosen;
  // The handle itself reports no configs and a default-made one, so the rate, channels and format
  // set by the test reach the caller through default_config.
  chosen.device = audio::OutputDevice(std::make_shared<NullDeviceHandle>(s.device_name));
  chosen.description = audio::DeviceDescription{s.device_name, s.manufacturer, s.driver};
  chosen.default_config.rate = s.rate;
  chosen.default_config.channels = s.channels;
  chosen.default_config.sample_format = s.sample_format;
  if (s.buffer_range) {
    chosen.default_config.buffer_range = audio::usable_range(s.buffer_range->first, s.buffer_range->second);
  }
  return chosen;
}

bool NullOutputPort::exclusif_au_rate_source(const std::string&, std::uint32_t, std::uint16_t) {
  const NullPortSettings s = current();
  // Both settings must be true: exclusive_at_source_rate alone still answers false. The device,
  // rate and channels asked for play no part.
  return s.exclusive_wanted && s.exclusive_at_source_rate;
}

std::expected<PcmOutput, AudioOutputError> NullOutputPort::create_pcm_output(
    bool exclusive, std::uint16_t channels, audio::OutputDevice /*device*/, audio::StreamConfig config,
    std::string label, std::string device_name, core::audio_output::PlaybackAtomics atomics,
    core::audio_output::DecodeSharedState state, core::audio_output::RingReader<float> reader) {
  const NullPortSettings s = current();
  {
    std::lock_guard lock(mutex_);
    // Keeps the channels argument and the config side by side; the capture below follows the
    // config alone.
    requests_.push_back(PcmRequest{exclusive, channels, config, label, device_name});
  }
  // create_error refuses here and leaves a request without a capture, whereas start_error travels
  // inside the capture's settings.
  if (s.create_error) return std::unexpected(*s.create_error);
  CaptureSettings capture;
  // The rate is the caller's, not the default device rate: with settings at 48000 and a config at
  // 44100, the capture runs at 44100.
  capture.rate = config.rate;
  capture.channels = config.channels;
  capture.device_name = label;
  capture.backend = s.backend;
  capture.bits_exacts = s.bits_exacts;
  capture.period_frames = s.period_frames;
  capture.clocked = s.clocked;
  capture.keep_samples = s.keep_samples;
  capture.first_read_after = s.first_read_after;
  capture.start_error = s.start_error;
  auto output = std::make_unique<CaptureOutput>(std::move(capture), std::move(reader), std::move(atomics),
                                                std::move(state));
  {
    std::lock_guard lock(mutex_);
    // The record must be taken before the return, which moves the output away and leaves this
    // pointer null.
    captures_.push_back(output->record());
  }
  // A fallback accompanies an output that was made; it is not an error.
  return PcmOutput{std::move(output), s.fallback};
}

std::expected<core::audio_output::DsdCard, core::audio_output::FallbackReason> NullOutputPort::probe_dsd_exclusive(
    const std::vector<std::string>& candidates, std::uint32_t rate, std::uint16_t channels) {
  const NullPortSettings s = current();
  {
    std::lock_guard lock(mutex_);
    // A refused probe is logged too.
    probes_.push_back(DsdProbe{candidates, rate, channels});
  }
  if (s.dsd_probe_refusal) return std::unexpected(*s.dsd_probe_refusal);
  // The same card is answered whatever the candidates were, even for an empty list.
  return core::audio_output::DsdCard{"hw:0,0", s.period_frames, {}};
}

std::expected<std::unique_ptr<core::audio_output::AudioOutput>, AudioOutputError> NullOutputPort::open_dsd_exclusive(
    const core::audio_output::DsdCard& /*card*/, std::string device_name, std::uint32_t rate, std::uint16_t channels,
    core::audio_output::RingReader<float> reader, core::audio_output::PlaybackAtomics atomics,
    core::audio_output::Cell<bool> flush) {
  const NullPortSettings s = current();
  if (s.create_error) return std::unexpected(*s.create_error);
  CaptureSettings capture;
  capture.rate = rate;
  capture.channels = channels;
  capture.device_name = std::move(device_name);
  capture.backend = core::audio_output::backend_alsa_exclusive;
  // keep_samples, first_read_after and bits_exacts are not passed on here, so CaptureSettings' own
  // defaults hold for DSD.
  capture.period_frames = s.period_frames;
  capture.clocked = s.clocked;
  capture.start_error = s.start_error;
  // The caller hands over a flush cell but no decode state, so one is created for these channels
  // and given the caller's cell.
  auto state = core::audio_output::DecodeSharedState::create(channels);
  state.flush_requested = std::move(flush);
  auto output = std::make_unique<CaptureOutput>(std::move(capture), std::move(reader), std::move(atomics),
                                                std::move(state));
  // Unlike the PCM and AirPlay outputs, this one is started before it is returned. When the start
  // fails, no record is kept and captures() does not grow.
  if (auto started = output->start(); !started) return std::unexpected(started.error());
  std::lock_guard lock(mutex_);
  captures_.push_back(output->record());
  return std::unique_ptr<core::audio_output::AudioOutput>(std::move(output));
}

std::unique_ptr<core::audio_output::AudioOutput> NullOutputPort::create_airplay_output(
    const core::sender::Receiver& /*receiver*/, core::audio_output::PlaybackAtomics atomics,
    core::audio_output::DecodeSharedState state, core::audio_output::RingReader<float> reader) {
  const NullPortSettings s = current();
  CaptureSettings capture;
  // Rate, channels and depth are fixed here: the settings' rate, channels and bits_exacts do not
  // apply, nor do create_error and start_error.
  capture.rate = 44100;
  capture.channels = 2;
  capture.device_name = s.airplay_name;
  capture.backend = core::audio_output::backend_airplay;
  capture.bits_exacts = 16;
  capture.period_frames = s.period_frames;
  capture.clocked = s.clocked;
  auto output = std::make_unique<CaptureOutput>(std::move(capture), std::move(reader), std::move(atomics),
                                                std::move(state));
  std::lock_guard lock(mutex_);
  captures_.push_back(output->record());
  return output;
}

std::vector<std::optional<std::string>> NullOutputPort::chosen_names() const {
  std::lock_guard lock(mutex_);
  return chosen_;
}

std::vector<PcmRequest> NullOutputPort::pcm_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::shared_ptr<CaptureRecord>> NullOutputPort::captures() const {
  // The list is a copy but its records are shared with the port.
  std::lock_guard lock(mutex_);
  return captures_;
}

std::shared_ptr<CaptureRecord> NullOutputPort::last_capture() const {
  std::lock_guard lock(mutex_);
  // The latest of any kind, since PCM, DSD and AirPlay records share the list.
  return captures_.empty() ? nullptr : captures_.back();
}

}  // namespace kal::test
