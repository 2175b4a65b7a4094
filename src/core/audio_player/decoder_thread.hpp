#pragma once
// The decoder thread of one PCM playback. Packets become interleaved f32 at
// the output's rate and channel count; they reach the output first through
// the ring, then through the memory buffer that receives the whole track,
// from which seeks inside decoded audio are instant. A seek outside it
// relaunches the demuxer there, leaves a zero gap for the skipped start and
// decodes that start once the end of the file is reached; while the gap is
// laid the output plays the relaunched decoding from the ring. A streamed
// track (live radio, or too large to hold in memory) stays on the ring.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "core/audio_player/playback_session.hpp"
#include "core/audio_resampler/resampler.hpp"
#include "platform/ffmpeg/decoder.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// Everything one decoder thread works on. The play thread makes the decoder
// and the resampler before the thread starts, so a codec that cannot be
// opened fails the playback instead of leaving the output on silence.
struct DecoderJob {
  DecoderJob(platform::ffmpeg::FormatInput in, platform::ffmpeg::CodecContext codec)
      : input(std::move(in)), decoder(std::move(codec)) {}

  platform::ffmpeg::FormatInput input;
  platform::ffmpeg::CodecContext decoder;
  std::optional<audio_resampler::Resampler> resampler;
  audio_output::RingWriter<float> ring;
  audio_output::PlaybackAtomics atomics;  // stop_requested, frames_played
  audio_output::DecodeSharedState shared;
  std::shared_ptr<PlaybackSession> session;  // the seek request and the duration

  int stream_index = 0;
  std::size_t source_channels = 1;
  std::uint32_t source_rate = 1;
  std::uint32_t output_rate = 1;
  std::uint16_t output_channels = 2;
  bool growing = false;   // the file is still being downloaded
  bool live = false;      // live radio: seeks are dropped
  bool streamed = false;  // ring only (live, or too large for memory)

  // Samples reserved once for the whole track (its estimate).
  std::size_t reserve_samples = 0;
  // Past this many samples in memory decoding stops with a warning.
  std::size_t limit_samples = std::numeric_limits<std::size_t>::max();

  // The play thread gave up on this playback: end as on a stop.
  std::atomic<bool> abort{false};
  // The session's seek requests are not this decoder's yet (the next track
  // decoded after the current one): it neither takes nor waits for them.
  std::atomic<bool> seeks_held{false};
  // Set when the thread body has returned.
  std::atomic<bool> finished{false};
  // Source frames decoded, for the end line and the tests.
  std::uint64_t frames_decoded = 0;
};

// The thread body: decodes the job's track to its end, a stop or a fatal
// error (logged), then sets `finished`. False when it ended abnormally (an
// exception). Never throws.
bool run_decoder(DecoderJob& job) noexcept;

// One running decoder thread over a job the caller keeps.
class DecoderThread {
 public:
  DecoderThread() = default;
  DecoderThread(DecoderThread&&) = default;
  DecoderThread& operator=(DecoderThread&&) = default;
  ~DecoderThread();

  // Starts the thread; fails with the system's text when it cannot be made.
  static Result<DecoderThread> start(std::shared_ptr<DecoderJob> job);

  bool joinable() const noexcept { return thread_.joinable(); }
  bool finished() const noexcept { return job_ && job_->finished.load(); }
  // Waits for the end. An error when the body ended abnormally.
  Result<void> join();
  // Raises the job's abort and waits for the end.
  void abort_and_join();
  const std::shared_ptr<DecoderJob>& job() const noexcept { return job_; }

 private:
  std::shared_ptr<DecoderJob> job_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> failed_;
};

}  // namespace kal::core::audio_player
