/*
 * Simulates an audio output whose streams pull samples on a thread paced by the steady clock and
 * keep what they pulled in a record. Building a stream creates that record, shared with the host,
 * and a fault queue that the host holds weakly. play() starts the thread, report() queues errors
 * that the thread hands over before its next period, and destroying the stream ends it.
 */
#include "support/clocked_host.hpp"

#include <chrono>
#include <thread>

namespace kal::test {

namespace {

namespace audio = platform::audio;

class ClockedStream final : public audio::OutputStream {
 public:
  ClockedStream(audio::StreamConfig config, audio::DataCallback data, audio::ErrorCallback error,
                std::shared_ptr<CaptureRecord> record, std::shared_ptr<ClockedHost::Faults> faults,
                std::optional<std::string> play_error, double speed)
      : config_(config),
        data_(std::move(data)),
        error_(std::move(error)),
        record_(std::move(record)),
        faults_(std::move(faults)),
        play_error_(std::move(play_error)),
        speed_(speed) {}

  // Joins before setting stopped, so no sample is added to the record after a waiter sees it. The
  // wait can last one period, and the stream must not be destroyed from its own callbacks, as the
  // thread cannot join itself.
  ~ClockedStream() override {
    quit_.store(true);
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(record_->mutex);
    record_->stopped = true;
    record_->changed.notify_all();
  }

  // With play_error set, no thread starts and started stays false. Call it once per stream:
  // assigning over a running std::thread terminates the process.
  Result<void> play() override {
    if (play_error_) return fail(*play_error_);
    {
      std::lock_guard lock(record_->mutex);
      record_->started = true;
    }
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  void run() {
    const std::uint32_t frames = config_.buffer_frames.value_or(512);
    const std::size_t count = static_cast<std::size_t>(frames) * std::max<std::uint16_t>(config_.channels, 1);
    std::vector<float> buffer(count);
    // 480 frames at 48000 Hz last 10 ms, or 5 ms at speed 2.
    const auto period = std::chrono::duration<double>(frames / static_cast<double>(config_.rate) / speed_);
    auto next = std::chrono::steady_clock::now();
    bool dead = false;
    while (!quit_.load()) {
      std::vector<audio::StreamError> errors;
      {
        std::lock_guard lock(faults_->mutex);
        // Takes the whole queue under the lock, so the error callback runs without it and may
        // itself lead to report().
        errors.swap(faults_->pending);
      }
      for (const auto& e : errors) {
        error_(e);
        // Ends the data for good, while the loop goes on and still delivers later errors.
        if (e.kind == audio::StreamErrorKind::Invalidated) dead = true;
      }
      if (!dead) {
        data_(buffer);
        std::lock_guard lock(record_->mutex);
        record_->samples.insert(record_->samples.end(), buffer.begin(), buffer.end());
        record_->delivered += buffer.size();
        ++record_->periods;
        record_->changed.notify_all();
      }
      // Counted from the previous deadline rather than from now, so a late period is caught up
      // instead of shifting all the following ones.
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }

  audio::StreamConfig config_;
  audio::DataCallback data_;
  audio::ErrorCallback error_;
  std::shared_ptr<CaptureRecord> record_;
  std::shared_ptr<ClockedHost::Faults> faults_;
  std::optional<std::string> play_error_;
  double speed_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<audio::OutputStream>> ClockedHost::build_output_stream(const audio::OutputDevice&,
                                                                             const audio::StreamConfig& config,
                                                                             audio::DataCallback data,
                                                                             audio::ErrorCallback error) {
  // Fails before anything is stored, so a refused request does not appear in streams().
  if (build_error) return fail(*build_error);
  auto record = std::make_shared<CaptureRecord>();
  auto faults = std::make_shared<Faults>();
  {
    std::lock_guard lock(mutex_);
    streams_.push_back(ClockedStreamRequest{config, record});
    faults_.push_back(faults);
  }
  // play_error and speed are copied here; changing them on the host affects later streams only.
  return std::unique_ptr<audio::OutputStream>(std::make_unique<ClockedStream>(
      config, std::move(data), std::move(error), std::move(record), std::move(faults), play_error, speed));
}

std::vector<ClockedStreamRequest> ClockedHost::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::shared_ptr<CaptureRecord> ClockedHost::last_record() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back().record;
}

// Skips destroyed streams, whose weak pointer no longer locks. A stream not yet playing keeps the
// error until its thread starts.
void ClockedHost::report(audio::StreamErrorKind kind, const std::string& message) {
  std::lock_guard lock(mutex_);
  for (const auto& weak : faults_) {
    if (auto faults = weak.lock()) {
      std::lock_guard f(faults->mutex);
      faults->pending.push_back(audio::StreamError{kind, message});
    }
  }
}

}  // namespace kal::test
