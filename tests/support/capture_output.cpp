/*
 * Plays a source on a worker thread and stores what came out in a CaptureRecord shared with the
 * test. Each turn of run() gives silence, takes a flush or reads one period, then counts the turn,
 * wakes the waiters and sleeps as the settings ask. The record's own mutex guards the results,
 * while quit_mutex_ serves the sleeps, so that the destructor can cut one short. Nothing is pulled
 * before start(), and the destructor joins the thread before it marks the record stopped.
 */
#include "support/capture_output.hpp"

#include <algorithm>
#include <bit>
#include <fstream>

namespace kal::test {

using core::audio_output::AudioOutputError;
using Clock = std::chrono::steady_clock;

bool CaptureRecord::wait_until(const std::function<bool(const CaptureRecord&)>& done,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, timeout, [&] { return done(*this); });
}

bool CaptureRecord::write_f32le(const std::string& path) const {
  static_assert(std::endian::native == std::endian::little, "samples are written as they are held");
  const std::vector<float> copy = snapshot();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size() * sizeof(float)));
  return static_cast<bool>(out.flush());
}

CaptureOutput::CaptureOutput(CaptureSettings settings, core::audio_output::RingReader<float> ring,
                             core::audio_output::PlaybackAtomics atomics,
                             core::audio_output::DecodeSharedState state,
                             std::shared_ptr<CaptureRecord> record)
    : settings_(std::move(settings)),
      reader_(std::move(ring), atomics, state),
      paused_(atomics.paused),
      stop_requested_(atomics.stop_requested),
      record_(std::move(record)) {
  // With zero frames or channels the buffer would hold nothing and no read could move the source
  // on.
  settings_.period_frames = std::max<std::uint32_t>(settings_.period_frames, 1);
  settings_.channels = std::max<std::uint16_t>(settings_.channels, 1);
}

CaptureOutput::~CaptureOutput() {
  {
    // Set under the mutex, so the store cannot fall between the thread's test of quit_ and its
    // wait, which would lose the wake-up.
    std::lock_guard lock(quit_mutex_);
    quit_.store(true);
  }
  quit_changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(record_->mutex);
    record_->stopped = true;
  }
  record_->changed.notify_all();
}

std::expected<void, AudioOutputError> CaptureOutput::start() {
  if (settings_.start_error) return std::unexpected(*settings_.start_error);
  if (thread_.joinable()) return {};
  {
    std::lock_guard lock(record_->mutex);
    record_->started = true;
  }
  thread_ = std::thread([this] { run(); });
  return {};
}

void CaptureOutput::run() {
  const std::size_t period = std::size_t{settings_.period_frames} * settings_.channels;
  std::vector<float> buffer(period);
  // 512 frames at 48000 Hz last about 10.67 ms; a rate of 0 counts as 1 to keep the division
  // defined.
  const auto period_time = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(settings_.period_frames) / std::max(settings_.rate, 1u)));
  // Unpaced, an empty source is asked again after this pause.
  constexpr auto idle = std::chrono::microseconds(200);
  if (settings_.first_read_after.count() > 0) {
    std::unique_lock lock(quit_mutex_);
    quit_changed_.wait_for(lock, settings_.first_read_after, [this] { return quit_.load(); });
  }
  auto next = Clock::now();

  while (!quit_.load()) {
    bool empty = false;
    // Tested before the flush step, so a flush requested during a pause is not taken until the
    // pause ends.
    if (paused_->load() || stop_requested_->load()) {
      empty = true;
    } else if (auto position = reader_.flush_if_requested()) {
      std::lock_guard lock(record_->mutex);
      record_->flushes.push_back(FlushPoint{record_->delivered, *position});
    } else {
      const std::size_t got = reader_.read(buffer);
      empty = got == 0;
      std::lock_guard lock(record_->mutex);
      const std::size_t at = record_->delivered;
      if (got > 0 && !record_->first_sample_at) record_->first_sample_at = Clock::now();
      record_->delivered += got;
      if (settings_.keep_samples) {
        record_->samples.insert(record_->samples.end(), buffer.begin(),
                                buffer.begin() + static_cast<std::ptrdiff_t>(got));
      }
      if (got < period && settings_.keep_samples) {
        auto& reads = record_->short_reads;
        // Three empty reads in a row at 1024 samples become one entry with at 1024, got 0 and
        // times 3, which keeps a starved source from filling the list.
        if (got == 0 && !reads.empty() && reads.back().got == 0 && reads.back().at == at) {
          ++reads.back().times;
        } else {
          reads.push_back(ShortRead{at, got, 1});
        }
      }
    }
    {
      std::lock_guard lock(record_->mutex);
      ++record_->periods;
    }
    record_->changed.notify_all();

    std::unique_lock lock(quit_mutex_);
    if (settings_.clocked) {
      // The deadline advances from the previous deadline and not from now, so a late wake-up does
      // not add up over the periods.
      next += period_time;
      quit_changed_.wait_until(lock, next, [this] { return quit_.load(); });
    } else if (empty) {
      quit_changed_.wait_for(lock, idle, [this] { return quit_.load(); });
    }
  }
}

}  // namespace kal::test
