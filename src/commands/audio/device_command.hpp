#pragma once
// The output chooser's device list, and the Windows-only exclusive-output
// commands, which answer a fixed error here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/host.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::commands::audio {

// One entry of the list; keys in camel case, in this order.
struct AudioDeviceInfo {
  std::string name;
  std::string display_name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> driver;
  bool is_default = false;
  std::vector<std::uint32_t> sample_rates;  // ascending
  std::vector<std::string> sample_formats;  // ascending in byte order
  std::uint16_t max_channels = 0;
  std::optional<std::string> wasapi_id;  // always none here
  std::optional<std::uint32_t> min_buffer_frames;
  std::optional<std::uint32_t> max_buffer_frames;
  bool is_hires = false;
  std::optional<std::string> bus;  // always none here
  bool is_selected = false;
};

void to_json(platform::json::Json& out, const AudioDeviceInfo& info);

// The record of the Windows device listing; nothing makes one here.
struct WasapiDeviceInfo {
  std::string id;
  std::string friendly_name;
};

void to_json(platform::json::Json& out, const WasapiDeviceInfo& info);

// ALSA plugin and virtual PCM names (surround51, front, hw:1,0, "HDMI 2",
// dmix, ...): the name, lower-cased, begins with one of the words or holds
// one right after a space.
bool is_alsa_virtual_device(std::string_view name);

// What the listing reads besides the host; the command fills it from the
// running program, tests with their own parts.
struct ListingInputs {
  std::optional<std::string> selected;  // the player's chosen device name
  std::filesystem::path proc_asound = "/proc/asound";
  std::function<std::optional<std::string>(const std::string&)> resolve_hw_id;
  std::function<std::optional<std::uint32_t>(const std::string&)> held_card;
};

// The host's output devices as the chooser shows them, the default first.
// Blocking (every device is probed, stream files read). The one error:
// "Failed to get output devices: {}" when the host cannot list its devices.
Result<std::vector<AudioDeviceInfo>> list_output_devices(platform::audio::Host& host,
                                                         const ListingInputs& inputs);

// get_output_devices: the listing on the default host with the player's
// chosen device.
Result<std::vector<AudioDeviceInfo>> get_output_devices();

Result<std::vector<WasapiDeviceInfo>> wasapi_list_output_devices();
Result<std::string> wasapi_default_device_name();
Result<void> wasapi_test_format_negotiation(std::uint32_t source_rate, std::uint16_t channels);
Result<void> wasapi_probe_device_capabilities(const std::string& device_id);

}  // namespace kal::commands::audio
