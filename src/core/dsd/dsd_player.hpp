#pragma once
// The decode thread of one DSD-to-PCM playback: the container reader through
// the converter, the resampler (when the PCM rate is not the output's) and
// the channel mapping into the ring, with the user's seeks, and at the end
// of a file the gapless join into the next one. It never touches the
// player's position or playing flags.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "core/audio_player/playback_session.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/audio_resampler/resampler.hpp"
#include "core/dsd/decode_error.hpp"
#include "core/dsd/dsd_container.hpp"
#include "core/dsd/dsd_converter.hpp"
#include "platform/result.hpp"

namespace kal::core::dsd {

// The converter of a playback and, when its PCM rate is not the output's,
// the resampler after it.
struct DsdConversion {
  DsdToPcmConverter converter;
  std::optional<audio_resampler::Resampler> resampler;
};

// The conversion of `profile` (plan_for) from `dsd_rate` to `output_rate`.
// InvalidConfig when the converter or the resampler refuses the rates.
DecodeResult<DsdConversion> make_conversion(std::uint32_t dsd_rate, std::uint8_t channels, std::uint32_t output_rate,
                                            audio_quality::AudioQualityProfile profile);

struct DsdDecodeJob {
  std::unique_ptr<DsdContainerReader> reader;
  audio_output::RingWriter<float> ring;  // released when the thread ends
  std::uint32_t output_rate = 0;
  std::uint16_t output_channels = 2;
  // Its stop flag, seek slot and duration.
  std::shared_ptr<audio_player::PlaybackSession> session;
  // Output frames played, raised by the consumer; set here after a seek.
  audio_output::Cell<std::uint64_t> frames_played = audio_output::make_cell<std::uint64_t>(0);
  // Set here after a seek; the consumer drops what the ring holds and clears it.
  audio_output::Cell<bool> flush = audio_output::make_cell(false);
  // Made by the caller beforehand; none: the thread makes it at its start.
  std::optional<DsdConversion> conversion;
  // The play thread's own way to end the thread, as a stop does.
  std::atomic<bool> abort{false};
  // Called on this thread at the end of each file with the value of
  // frames_played at which a next file's samples would start; the reader of
  // the next file (same DSD rate and channel count) to go on decoding into
  // the ring with the same converter and resampler, or null to end. May
  // block on files. None: every playback ends with its file.
  std::function<std::unique_ptr<DsdContainerReader>(std::uint64_t start_frame)> next_file;

  // What the thread chose and wrote; read them after the join.
  std::uint32_t pcm_rate = 0;
  std::uint32_t taps = 0;
  bool resampling = false;
  std::uint64_t frames_written = 0;  // output frames pushed into the ring
};

// The thread body: runs to the end of the file (and of the files joined
// after it), a stop (or abort) or the first read error, which it returns.
// Frames played count on across joins: a seek in a joined file sets them
// to that file's start plus the target; a seek asked for before the output
// has reached the start of the file being decoded is dropped. Fails with InvalidConfig when the
// converter or the resampler refuses the rates. Blocking; never throws
// except on memory exhaustion.
DecodeResult<void> run_dsd_decode(DsdDecodeJob& job);

// How the thread ended.
struct DsdDecodeEnd {
  bool abnormal = false;             // the body threw
  std::optional<DecodeError> error;  // its error, when it returned one
};

// One running decode thread over a job the caller keeps a handle on.
class DsdDecodeThread {
 public:
  DsdDecodeThread() = default;
  DsdDecodeThread(DsdDecodeThread&&) = default;
  DsdDecodeThread& operator=(DsdDecodeThread&&) = default;
  // Aborts and joins a thread still running.
  ~DsdDecodeThread();

  // Fails with the system's text when the thread cannot be made.
  static Result<DsdDecodeThread> start(std::shared_ptr<DsdDecodeJob> job);

  bool joinable() const noexcept { return thread_.joinable(); }
  bool finished() const noexcept { return end_ && end_->finished.load(); }
  // Waits for the end.
  DsdDecodeEnd join();
  const std::shared_ptr<DsdDecodeJob>& job() const noexcept { return job_; }

 private:
  struct Shared {
    std::atomic<bool> finished{false};
    DsdDecodeEnd end;
  };
  std::shared_ptr<DsdDecodeJob> job_;
  std::shared_ptr<Shared> end_;
  std::thread thread_;
};

}  // namespace kal::core::dsd
