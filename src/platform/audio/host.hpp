#pragma once
// What the audio output library tells about a device and what a stream asks
// of it. A back-end makes the devices; everyone else only passes them on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kal::platform::audio {

// The back-end's own record of one device.
class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
};

// A device as the library found it. Copies share the same handle; an empty
// device stands for none.
class OutputDevice {
 public:
  OutputDevice() = default;
  explicit OutputDevice(std::shared_ptr<const DeviceHandle> handle) : handle_(std::move(handle)) {}

  explicit operator bool() const noexcept { return handle_ != nullptr; }
  const DeviceHandle* handle() const noexcept { return handle_.get(); }
  // The back-end's own type, or nullptr when the device is not one of its own.
  template <class T>
  const T* as() const noexcept {
    return dynamic_cast<const T*>(handle_.get());
  }

 private:
  std::shared_ptr<const DeviceHandle> handle_;
};

struct DeviceDescription {
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> driver;
};

enum class SampleFormat : std::uint8_t { U8, I16, I24, I32, F32, F64 };

// Frames per device buffer the device accepts, both ends included.
struct BufferRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

// A range whose minimum lies above its maximum tells nothing: none.
inline std::optional<BufferRange> usable_range(std::uint32_t min, std::uint32_t max) noexcept {
  if (min > max) return std::nullopt;
  return BufferRange{min, max};
}

// The device's default stream.
struct DeviceConfig {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleFormat sample_format = SampleFormat::F32;
  std::optional<BufferRange> buffer_range;  // none when the device does not say
};

// What a stream is opened with. The frames per buffer are the device's
// default when none.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::optional<std::uint32_t> buffer_frames;
};

}  // namespace kal::platform::audio
