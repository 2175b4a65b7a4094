#pragma once
// An OutputPort without a sound device: every answer is set by the test, and
// the PCM and AirPlay outputs it makes are CaptureOutputs whose records the
// port keeps. It also keeps what the play thread asked of it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_output/output_port.hpp"
#include "support/capture_output.hpp"

namespace kal::test {

struct NullPortSettings {
  bool host_is_alsa = false;
  bool no_device = false;  // choose answers "Pas de périphérique audio"
  std::string device_name = "Null Output";
  std::optional<std::string> manufacturer;
  std::optional<std::string> driver;
  // The device's default stream.
  std::uint32_t rate = 48000;
  std::uint16_t channels = 2;
  platform::audio::SampleFormat sample_format = platform::audio::SampleFormat::F32;
  // Frames per buffer (min, max) as the device reports them; a minimum
  // above the maximum counts as none.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> buffer_range;
  bool exclusive_wanted = false;
  bool exclusive_at_source_rate = false;  // exclusif_au_rate_source's answer
  // The outputs made.
  std::uint8_t backend = core::audio_output::backend_shared;
  std::uint32_t bits_exacts = 24;
  std::optional<core::audio_output::FallbackReason> fallback;
  std::optional<core::audio_output::AudioOutputError> create_error;
  std::optional<core::audio_output::AudioOutputError> start_error;
  bool clocked = false;
  bool keep_samples = true;  // the captures keep what they delivered
  std::uint32_t period_frames = 512;
  std::chrono::milliseconds first_read_after{0};
  std::string airplay_name = "AirPlay";
  // DSD's calls: the host its streams are built on (none: no host), and the
  // exclusive probe's refusal (none: the card "hw:0,0" takes the stream).
  std::shared_ptr<platform::audio::Host> dsd_host;
  std::optional<core::audio_output::FallbackReason> dsd_probe_refusal;
};

// One probe_dsd_exclusive call.
struct DsdProbe {
  std::vector<std::string> candidates;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

// One create_pcm_output call.
struct PcmRequest {
  bool exclusive = false;
  std::uint16_t channels = 0;
  platform::audio::StreamConfig config;
  std::string label;
  std::string device_name;
};

struct NullDeviceHandle final : platform::audio::DeviceHandle {
  std::string name;
  explicit NullDeviceHandle(std::string n) : name(std::move(n)) {}
  Result<platform::audio::DeviceDescription> description() const override {
    return platform::audio::DeviceDescription{name, {}, {}};
  }
  Result<std::vector<platform::audio::ConfigRange>> output_configs() const override {
    return std::vector<platform::audio::ConfigRange>{};
  }
  Result<platform::audio::DeviceConfig> default_output_config() const override {
    return platform::audio::DeviceConfig{};
  }
};

class NullOutputPort final : public core::audio_output::OutputPort {
 public:
  explicit NullOutputPort(NullPortSettings settings = {}) : settings_(std::move(settings)) {}

  bool host_is_alsa() override { return settings_.host_is_alsa; }
  Result<core::audio_output::ChosenDevice> choose(const std::optional<std::string>& name) override;
  bool exclusif_au_rate_source(const std::string& device_name, std::uint32_t rate,
                               std::uint16_t channels) override;
  bool exclusive_wanted() override { return settings_.exclusive_wanted; }
  std::expected<core::audio_output::PcmOutput, core::audio_output::AudioOutputError> create_pcm_output(
      bool exclusive, std::uint16_t channels, platform::audio::OutputDevice device,
      platform::audio::StreamConfig config, std::string label, std::string device_name,
      core::audio_output::PlaybackAtomics atomics, core::audio_output::DecodeSharedState state,
      core::audio_output::RingReader<float> reader) override;
  std::unique_ptr<core::audio_output::AudioOutput> create_airplay_output(
      const core::sender::Receiver& receiver, core::audio_output::PlaybackAtomics atomics,
      core::audio_output::DecodeSharedState state, core::audio_output::RingReader<float> reader) override;

  std::shared_ptr<platform::audio::Host> dsd_host() override { return current().dsd_host; }
  void close_shared() override {
    std::lock_guard lock(mutex_);
    ++shared_closes_;
  }
  std::expected<core::audio_output::DsdCard, core::audio_output::FallbackReason> probe_dsd_exclusive(
      const std::vector<std::string>& candidates, std::uint32_t rate, std::uint16_t channels) override;
  // A CaptureOutput of backend_alsa_exclusive over the ring.
  std::expected<std::unique_ptr<core::audio_output::AudioOutput>, core::audio_output::AudioOutputError>
  open_dsd_exclusive(const core::audio_output::DsdCard& card, std::string device_name, std::uint32_t rate,
                     std::uint16_t channels, core::audio_output::RingReader<float> reader,
                     core::audio_output::PlaybackAtomics atomics, core::audio_output::Cell<bool> flush) override;

  std::vector<DsdProbe> dsd_probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
  }
  int shared_closes() const {
    std::lock_guard lock(mutex_);
    return shared_closes_;
  }

  // Changes the answers for the next calls.
  void set(NullPortSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
  }

  // What was asked and made so far, oldest first.
  std::vector<std::optional<std::string>> chosen_names() const;
  std::vector<PcmRequest> pcm_requests() const;
  std::vector<std::shared_ptr<CaptureRecord>> captures() const;
  // The last output's record, or nullptr when none was made.
  std::shared_ptr<CaptureRecord> last_capture() const;

 private:
  NullPortSettings current() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

  mutable std::mutex mutex_;
  NullPortSettings settings_;
  std::vector<std::optional<std::string>> chosen_;
  std::vector<PcmRequest> requests_;
  std::vector<std::shared_ptr<CaptureRecord>> captures_;
  std::vector<DsdProbe> probes_;
  int shared_closes_ = 0;
};

}  // namespace kal::test
