#pragma once
// The render callback of an output: one buffer of interleaved f32 samples at
// a time, through stop, seek flush, pause, playback speed, volume with replay
// gain and headroom, the fade-in after a flush or a return to normal speed,
// and clamping. render_fn makes every buffer; the closure then never
// allocates, frees, logs or waits, except on the memory buffer's read lock
// (held by its writers only while they append or swap). Called from one
// thread at a time: the device callback or the output's own thread.
#include <atomic>
#include <cstdint>
#include <span>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/render/time_stretcher.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "core/audio_output/source_reader.hpp"

namespace kal::core::audio_output {

// The process-wide values the closure reads once per buffer.
struct RenderEnv {
  const std::atomic<float>* speed;        // playback speed
  const std::atomic<float>* gain_factor;  // replay-gain factor of the playing track
};

// time_stretch::SPEED and replay_gain::CURRENT_FACTOR.
RenderEnv process_env() noexcept;

class RenderClosure {
 public:
  RenderClosure(RenderClosure&&) noexcept = default;
  RenderClosure& operator=(RenderClosure&&) noexcept = default;
  RenderClosure(const RenderClosure&) = delete;
  RenderClosure& operator=(const RenderClosure&) = delete;

  // Fills all of `out` (a whole number of frames).
  void operator()(std::span<float> out) noexcept;

  // Sets this playback's stop_requested: from then on only silence.
  void request_stop() noexcept;

  const TimeStretcher& stretcher() const noexcept { return stretcher_; }

 private:
  friend RenderClosure render_fn(RingReader<float>, PlaybackAtomics, DecodeSharedState, std::uint32_t, RenderEnv);
  RenderClosure(RingReader<float> reader, const PlaybackAtomics& atomics, const DecodeSharedState& shared,
                std::uint32_t rate, RenderEnv env);

  void apply_gain(std::span<float> out) noexcept;

  SourceReader reader_;
  Cell<bool> paused_;
  Cell<bool> stop_requested_;
  Cell<std::uint8_t> volume_;
  TimeStretcher stretcher_;
  RenderEnv env_;
  std::uint64_t fade_ = 0;  // samples of fade-in still to apply
  bool stretching_ = false;
};

// The closure for one playback at `rate` Hz; takes the reader and the records.
RenderClosure render_fn(RingReader<float> reader, PlaybackAtomics atomics, DecodeSharedState shared,
                        std::uint32_t rate, RenderEnv env = process_env());

}  // namespace kal::core::audio_output
