#pragma once
// The back-end on the shared system output: it plays through the process's
// persistent stream (shared_engine), keyed by its device name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/audio_output/audio_output.hpp"
#include "core/audio_output/render/render_closure.hpp"
#include "platform/audio/host.hpp"

namespace kal::core::audio_output {

class SharedStreamOutput final : public AudioOutput {
 public:
  struct Pending {
    std::shared_ptr<platform::audio::Host> host;
    platform::audio::OutputDevice device;
    platform::audio::StreamConfig config;
    RenderClosure render;
  };

  SharedStreamOutput(Pending pending, std::string device_name);
  // Detaches the closure when it is still the one playing.
  ~SharedStreamOutput() override;

  // Attaches the closure, opening the stream if needed; a second call does
  // nothing. BuildFailed or StartFailed when the stream cannot be had.
  std::expected<void, AudioOutputError> start() override;
  std::uint32_t output_sample_rate() const override { return sample_rate_; }
  std::uint16_t output_channels() const override { return channels_; }
  std::string_view device_name() const override { return device_name_; }
  std::uint8_t backend() const override { return backend_shared; }

 private:
  std::optional<std::uint64_t> attached_id_;
  std::optional<Pending> pending_;
  std::string device_name_;
  std::uint32_t sample_rate_;
  std::uint16_t channels_;
};

}  // namespace kal::core::audio_output
