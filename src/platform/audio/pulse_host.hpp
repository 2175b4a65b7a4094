#pragma once
// The sound server's host (PulseAudio, or PipeWire through pipewire-pulse):
// its sinks are the devices. Streams carry 32-bit float samples and are fed
// from the server's requests on the connection's loop thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <pulse/sample.h>

#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::platform::audio {

// One sink as the server listed it. A device without a sink name stands for
// the server's default sink: its streams follow the server's moves, while a
// named sink's stream dies with its sink.
class PulseDevice final : public DeviceHandle {
 public:
  PulseDevice(std::optional<std::string> sink, DeviceDescription description, pa_sample_spec spec)
      : sink_(std::move(sink)), description_(std::move(description)), spec_(spec) {}

  const std::optional<std::string>& sink() const noexcept { return sink_; }

  // Name = the sink's description, manufacturer = device.vendor.name,
  // driver = alsa.driver_name.
  Result<DeviceDescription> description() const override { return description_; }
  // One range: the sink's rate, channels and sample format.
  Result<std::vector<ConfigRange>> output_configs() const override;
  // The sink's sample spec; no buffer range.
  Result<DeviceConfig> default_output_config() const override;

 private:
  std::optional<std::string> sink_;
  DeviceDescription description_;
  pa_sample_spec spec_;
};

// Connects to the server within `timeout`; fails when none answers.
Result<std::unique_ptr<Host>> make_pulse_host(std::chrono::milliseconds timeout);

}  // namespace kal::platform::audio
