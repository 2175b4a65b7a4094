#pragma once
// A host of the audio seam whose streams call their data callback on a
// thread of their own, one buffer per buffer's time at the stream's rate,
// and record what it gave into a CaptureRecord. The test can fail the build,
// the start, or invalidate the running stream (the error callback is told
// and the data callback no longer called).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/host.hpp"
#include "support/capture_output.hpp"

namespace kal::test {

struct ClockedStreamRequest {
  platform::audio::StreamConfig config;
  std::shared_ptr<CaptureRecord> record;
};

class ClockedHost final : public platform::audio::Host {
 public:
  std::optional<std::string> build_error;  // build_output_stream fails with it
  std::optional<std::string> play_error;   // play() fails with it
  double speed = 1.0;                      // buffers per buffer's time

  platform::audio::HostKind kind() const override { return platform::audio::HostKind::SoundServer; }
  Result<std::vector<platform::audio::OutputDevice>> devices() override {
    return std::vector<platform::audio::OutputDevice>{};
  }
  platform::audio::OutputDevice default_output_device() override { return {}; }
  Result<std::unique_ptr<platform::audio::OutputStream>> build_output_stream(
      const platform::audio::OutputDevice& device, const platform::audio::StreamConfig& config,
      platform::audio::DataCallback data, platform::audio::ErrorCallback error) override;

  // Every stream built so far, oldest first.
  std::vector<ClockedStreamRequest> streams() const;
  // The last stream's record, or nullptr.
  std::shared_ptr<CaptureRecord> last_record() const;
  // Tells the running streams an error of `kind`; an invalidation stops them.
  void report(platform::audio::StreamErrorKind kind, const std::string& message);

  struct Faults {
    std::mutex mutex;
    std::vector<platform::audio::StreamError> pending;
  };

 private:
  mutable std::mutex mutex_;
  std::vector<ClockedStreamRequest> streams_;
  std::vector<std::weak_ptr<Faults>> faults_;
};

}  // namespace kal::test
