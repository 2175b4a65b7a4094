#pragma once
// The consuming side of one playback's records: samples come from the ring
// or, in memory mode, from the whole decoded track, and the frame position
// follows what was read. Built once by the output; after that no call
// allocates or logs, and the only lock it may wait for is the memory
// buffer's read lock, held by writers only while they swap or append.
// One thread at a time (the device callback or the output's own thread).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"

namespace kal::core::audio_output {

class SourceReader {
 public:
  // Takes its own handles on the records.
  SourceReader(RingReader<float> ring, const PlaybackAtomics& atomics, const DecodeSharedState& state);

  // Fills `out`, the part the source could not give set to 0; returns how
  // many samples came from the source, whole frames only. Once the memory
  // buffer is ready the reader moves there itself, at the frame it has
  // reached. An empty ring or an exhausted or not yet ready memory buffer is
  // silence and leaves the position alone. At the end of the memory buffer,
  // while promotion is armed and gapless is on, the preloaded next track
  // follows in the same buffer. When the memory copy stopped at the memory
  // ceiling, its end is followed by what the ring holds, and the reader stays
  // on the ring.
  std::size_t read(std::span<float> out) noexcept;

  // The flush of a seek, when one is requested: drops what the ring holds,
  // takes seek_target (or the current frames_played when none) as the new
  // position, points memory_cursor there and clears flush_requested.
  // Returns the new position in frames, or none when no flush was pending.
  // After the memory copy stopped at the ceiling, the reader goes on from the
  // ring. The caller then plays silence for this buffer.
  std::optional<std::uint64_t> flush_if_requested() noexcept;

  std::uint16_t channels() const noexcept { return channels_; }

 private:
  std::size_t read_memory(std::span<float> out) noexcept;
  std::size_t read_ring(std::span<float> out) noexcept;

  RingReader<float> ring_;
  Cell<std::uint64_t> frames_played_;
  std::shared_ptr<MemoryBuffer> memory_buffer_;
  Cell<std::size_t> memory_cursor_;
  Cell<bool> memory_ready_;
  Cell<bool> memory_mode_;
  Cell<bool> flush_requested_;
  Cell<std::int64_t> seek_target_;
  Cell<bool> promotion_armed_;
  Cell<bool> ring_resumes_;
  Cell<bool> ring_drop_requested_;
  std::uint16_t channels_;
};

}  // namespace kal::core::audio_output
