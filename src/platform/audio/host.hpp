#pragma once
// The audio output library: a host (the ALSA host, or the sound server's)
// lists devices and builds streams on them. A back-end makes the devices;
// everyone else only passes them on and asks them through OutputDevice.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kal::platform::audio {

struct DeviceDescription {
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> driver;
};

enum class SampleFormat : std::uint8_t {
  I8,
  I16,
  I24,
  I32,
  I64,
  U8,
  U16,
  U24,
  U32,
  U64,
  F32,
  F64,
  DsdU8,
  DsdU16,
  DsdU32,  // one-bit samples packed 8, 16 or 32 to a word
};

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

// One family of streams the device accepts: any rate between the two ends,
// up to `channels` channels, in one sample format.
struct ConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::optional<BufferRange> buffer_size;  // none when the device does not say
  SampleFormat sample_format = SampleFormat::F32;
};

// What a stream is opened with. The frames per buffer are the device's
// default when none.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::optional<std::uint32_t> buffer_frames;
};

// The back-end's own record of one device. Every call may block on the
// system (opening the device to ask it); any thread.
class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  virtual Result<DeviceDescription> description() const = 0;
  virtual bool supports_output() const { return true; }
  virtual Result<std::vector<ConfigRange>> output_configs() const = 0;
  virtual Result<DeviceConfig> default_output_config() const = 0;
};

// A device as the library found it. Copies share the same handle; an empty
// device stands for none and answers every question with an error.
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

  Result<DeviceDescription> description() const {
    if (!handle_) return fail("no device");
    return handle_->description();
  }
  bool supports_output() const { return handle_ && handle_->supports_output(); }
  Result<std::vector<ConfigRange>> output_configs() const {
    if (!handle_) return fail("no device");
    return handle_->output_configs();
  }
  Result<DeviceConfig> default_output_config() const {
    if (!handle_) return fail("no device");
    return handle_->default_output_config();
  }

 private:
  std::shared_ptr<const DeviceHandle> handle_;
};

enum class StreamErrorKind : std::uint8_t {
  Underrun,     // the device ran dry (or over); the stream goes on
  Rerouted,     // the platform moved the stream to another device; it goes on
  Invalidated,  // the stream is dead: build a new one
};

struct StreamError {
  StreamErrorKind kind = StreamErrorKind::Invalidated;
  std::string message;
};

// Fills one buffer of interleaved 32-bit float samples. Runs on the stream's
// own thread: it must not block, allocate, lock or log.
using DataCallback = std::function<void(std::span<float> interleaved)>;
// Told of each error on the stream's own thread. Once an invalidated error
// was told the data callback is not called again.
using ErrorCallback = std::function<void(const StreamError& error)>;

// A built stream; nothing is played until play(). Destroying it stops the
// stream and waits for its thread: no callback runs after the destructor.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual Result<void> play() = 0;
  // Replaces the silence the device still queues with a buffer asked of the
  // data callback now, on the caller's thread, so that a new source starts
  // at once. `idle_frames` tells, read while no data callback runs, how many
  // of the last frames written are that silence; what is queued before them
  // (the end of the previous source) still plays, and the new buffer
  // follows it. A stream that cannot does nothing.
  virtual void restart(const std::function<std::uint64_t()>& idle_frames) { (void)idle_frames; }
};

enum class HostKind : std::uint8_t { Alsa, SoundServer };

class Host {
 public:
  virtual ~Host() = default;
  virtual HostKind kind() const = 0;
  // Still able to list and build: false once the sound server went away.
  virtual bool connected() const { return true; }
  // Every device the host knows, in its own order. Blocking.
  virtual Result<std::vector<OutputDevice>> devices() = 0;
  // The system's output, or an empty device when there is none.
  virtual OutputDevice default_output_device() = 0;
  // A stream of 32-bit float samples on `device`. Fails with the library's
  // text when the device refuses the configuration or cannot be opened.
  virtual Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputDevice& device,
                                                                    const StreamConfig& config,
                                                                    DataCallback data,
                                                                    ErrorCallback error) = 0;
};

// The sound server's host when one answers, else the ALSA host. Made for the
// caller; blocking.
std::unique_ptr<Host> default_host();

}  // namespace kal::platform::audio
