#pragma once
// The records one playback shares between the play thread, the decoder, the
// output back-end and the commands. Every member is its own shared cell, so a
// thread keeps only the handles it needs; flags and counters are read and
// written without ordering constraints unless a user says otherwise.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace kal::core::audio_output {

template <class T>
using Cell = std::shared_ptr<std::atomic<T>>;

template <class T>
Cell<T> make_cell(T value) {
  return std::make_shared<std::atomic<T>>(value);
}

// Handed by the play thread to the decoder and the output. The first three
// are the player's own cells; frames_played is new for each playback.
struct PlaybackAtomics {
  Cell<bool> paused;                  // the output delivers silence and does not advance
  Cell<bool> stop_requested;          // likewise, and the decoder ends
  Cell<std::uint8_t> volume;          // percent
  Cell<std::uint64_t> frames_played;  // frames of the current track delivered to the output

  // Fresh cells: playing, no stop, volume 80, nothing played.
  static PlaybackAtomics create() {
    return PlaybackAtomics{make_cell(false), make_cell(false), make_cell<std::uint8_t>(80),
                           make_cell<std::uint64_t>(0)};
  }
};

// The whole decoded track, interleaved f32. Readers take the shared lock
// only while they copy; the decoder and the gapless hand-over write.
struct MemoryBuffer {
  std::shared_mutex lock;
  std::vector<float> samples;
};

// Shared by the play thread, the decoder and the output for one playback.
struct DecodeSharedState {
  std::shared_ptr<MemoryBuffer> memory_buffer;
  Cell<std::size_t> memory_cursor;  // read position in memory_buffer, in samples (atomic add)
  Cell<bool> memory_ready;          // memory_buffer may be read
  Cell<bool> memory_mode;           // the output reads memory_buffer instead of the ring
  Cell<bool> flush_requested;       // the output drops what it holds and restarts at seek_target
  Cell<std::int64_t> seek_target;   // frame reported as the position after a flush; -1 = none
  Cell<bool> promotion_armed;       // the output may hand over to the preloaded next track
  // The memory copy stopped at the memory ceiling: what follows its end comes
  // through the ring, and the output stays on the ring from then on.
  Cell<bool> ring_resumes;
  Cell<bool> ring_drop_requested;  // the output drops what the ring holds, then clears it
  std::uint16_t channels = 0;      // of the decoded samples = the output stream's

  // Empty buffer, cursor 0, flags clear, no seek target.
  static DecodeSharedState create(std::uint16_t channels) {
    return DecodeSharedState{std::make_shared<MemoryBuffer>(),
                             make_cell<std::size_t>(0),
                             make_cell(false),
                             make_cell(false),
                             make_cell(false),
                             make_cell<std::int64_t>(-1),
                             make_cell(false),
                             make_cell(false),
                             make_cell(false),
                             channels};
  }
};

}  // namespace kal::core::audio_output
