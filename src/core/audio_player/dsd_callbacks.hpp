#pragma once
// The two data callbacks of a DSD-to-PCM playback on the shared output, as
// functions over one output buffer: the streaming one drains the decode
// thread's ring, the full-buffer one reads the whole decoded track. Both
// apply volume, replay gain, a fade-in after each seek and a fixed headroom,
// and keep the frames counter. They run on the output's audio thread and
// never allocate, lock or log.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"

namespace kal::core::audio_player::dsd_callbacks {

inline constexpr std::uint32_t fade_samples = 2048;  // interleaved samples
inline constexpr float headroom = 0.98f;

struct StreamState {
  audio_output::Cell<bool> paused;
  audio_output::Cell<bool> stop_requested;
  audio_output::Cell<bool> flush;  // raised by the decode thread after a seek
  audio_output::RingReader<float> ring;
  audio_output::Cell<std::uint64_t> frames_played;
  audio_output::Cell<std::uint8_t> volume;  // percent
  std::uint32_t fade = 0;                   // fade-in samples still to apply
  std::uint16_t channels = 2;               // never 0
  bool refilling = false;                   // a flush was taken, the ring not refilled yet
};

struct FullBufferState {
  audio_output::Cell<bool> paused;
  audio_output::Cell<bool> stop_requested;
  audio_output::Cell<bool> flush;  // raised by the play thread after it moved the cursor
  audio_output::Cell<std::uint64_t> cursor;
  std::shared_ptr<const std::vector<float>> buffer;
  audio_output::Cell<std::uint64_t> frames_played;
  audio_output::Cell<std::uint8_t> volume;
  std::uint32_t fade = 0;
  std::uint16_t channels = 2;
};

// A pending flush is taken first, even while paused: the queued samples are
// dropped, the fade-in armed and the buffer is silence. Then paused or
// stopping gives silence; after a flush, so does a ring that holds less than
// the buffer while its writer lives; otherwise the ring's samples (the rest
// silence), with frames_played raised by the whole frames copied.
void stream_callback(StreamState& state, std::span<float> out) noexcept;
// The same order; samples come from the cursor on, and frames_played
// follows the cursor.
void full_buffer_callback(FullBufferState& state, std::span<float> out) noexcept;

// sample × volume/100 × replay gain × fade ramp × 0.98, limited to ±1.
void apply_gain(std::span<float> out, std::uint8_t volume, float replay_gain, std::uint32_t& fade) noexcept;

}  // namespace kal::core::audio_player::dsd_callbacks
