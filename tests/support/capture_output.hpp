#pragma once
// An output back-end for tests: a thread of its own pulls the source through
// the flush step and the SourceReader, as fast as samples come (unpaced) or
// one period per period of time (clocked), and records in memory (and on
// request in a raw f32 file) what it delivered, every short read and every
// flush. Pause and stop give silence without reading, as a device would.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_output/audio_output.hpp"
#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "core/audio_output/source_reader.hpp"

namespace kal::test {

struct CaptureSettings {
  std::uint32_t rate = 48000;
  std::uint16_t channels = 2;
  std::string device_name = "Capture";
  std::uint8_t backend = core::audio_output::backend_shared;
  std::uint32_t bits_exacts = 24;
  std::uint32_t period_frames = 512;
  bool clocked = false;  // one period per period of time at `rate`
  bool keep_samples = true;  // false: samples only counted, short reads not listed (benchmarks)
  std::chrono::milliseconds first_read_after{0};  // an output starved before its first read
  std::optional<core::audio_output::AudioOutputError> start_error;
};

// A read that gave less than a whole period.
struct ShortRead {
  std::size_t at = 0;       // samples delivered before it
  std::size_t got = 0;      // samples it gave
  std::size_t times = 1;    // consecutive empty reads at the same point count once
};

// A flush taken by the output.
struct FlushPoint {
  std::size_t at = 0;          // samples delivered before it
  std::uint64_t position = 0;  // the frame it restarted at
};

// What one output captured. Outlives the output, so a test reads it after
// the playback ended. Every member is read under `mutex`.
struct CaptureRecord {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<float> samples;
  std::vector<ShortRead> short_reads;
  std::vector<FlushPoint> flushes;
  std::size_t periods = 0;  // periods pulled, silent ones included
  std::size_t delivered = 0;  // samples delivered, kept or not
  std::optional<std::chrono::steady_clock::time_point> first_sample_at;
  bool started = false;
  bool stopped = false;  // the output was destroyed

  std::vector<float> snapshot() const {
    std::lock_guard lock(mutex);
    return samples;
  }
  std::vector<FlushPoint> flush_points() const {
    std::lock_guard lock(mutex);
    return flushes;
  }
  std::vector<ShortRead> short_read_list() const {
    std::lock_guard lock(mutex);
    return short_reads;
  }
  // The delivered samples as raw little-endian f32 (ffmpeg's -f f32le), for
  // comparing with a reference file; false when the file cannot be written.
  bool write_f32le(const std::string& path) const;
  // Waits until `done` holds (called under the lock) or `timeout` passes.
  bool wait_until(const std::function<bool(const CaptureRecord&)>& done,
                  std::chrono::milliseconds timeout) const;
  bool wait_samples(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_until([count](const CaptureRecord& r) { return r.samples.size() >= count; }, timeout);
  }
};

class CaptureOutput final : public core::audio_output::AudioOutput {
 public:
  CaptureOutput(CaptureSettings settings, core::audio_output::RingReader<float> ring,
                core::audio_output::PlaybackAtomics atomics, core::audio_output::DecodeSharedState state,
                std::shared_ptr<CaptureRecord> record = std::make_shared<CaptureRecord>());
  ~CaptureOutput() override;

  std::expected<void, core::audio_output::AudioOutputError> start() override;
  std::uint32_t output_sample_rate() const override { return settings_.rate; }
  std::uint16_t output_channels() const override { return settings_.channels; }
  std::string_view device_name() const override { return settings_.device_name; }
  std::uint8_t backend() const override { return settings_.backend; }
  std::uint32_t bits_exacts() const override { return settings_.bits_exacts; }

  const std::shared_ptr<CaptureRecord>& record() const noexcept { return record_; }

 private:
  void run();

  CaptureSettings settings_;
  core::audio_output::SourceReader reader_;
  core::audio_output::Cell<bool> paused_;
  core::audio_output::Cell<bool> stop_requested_;
  std::shared_ptr<CaptureRecord> record_;
  std::atomic<bool> quit_{false};
  std::mutex quit_mutex_;
  std::condition_variable quit_changed_;
  std::thread thread_;
};

}  // namespace kal::test
