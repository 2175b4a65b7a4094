#pragma once
// The ALSA host: the PCMs that ALSA's configuration hints, without a sound
// server in between. Devices are probed when asked (opened non-blocking and
// closed again); streams write from a thread of their own.
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/host.hpp"

namespace kal::platform::audio {

// One ALSA PCM by the name ALSA opens it with.
class AlsaDevice final : public DeviceHandle {
 public:
  AlsaDevice(std::string pcm_name, std::optional<std::string> driver)
      : name_(std::move(pcm_name)), driver_(std::move(driver)) {}

  const std::string& pcm_name() const noexcept { return name_; }

  // The name, no manufacturer, the first line of the hint's description.
  Result<DeviceDescription> description() const override;
  // One range per accepted sample format, each with the device's rate,
  // channel and buffer limits (channels capped at 32: plugins accept any
  // count; buffer sizes beyond 32 bits read as 4294967295).
  Result<std::vector<ConfigRange>> output_configs() const override;
  // 48000 or 44100 Hz when allowed (else the highest rate), 2 channels when
  // allowed (else the most), float when accepted (else the first format).
  Result<DeviceConfig> default_output_config() const override;

 private:
  std::string name_;
  std::optional<std::string> driver_;
};

std::unique_ptr<Host> make_alsa_host();

}  // namespace kal::platform::audio
