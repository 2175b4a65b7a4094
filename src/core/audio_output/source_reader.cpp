/*
 * Fills the output buffer from one of two sources, the ring or the decoded track in memory, and
 * keeps the played-frame count in step with what was handed out. read() picks the source: it moves
 * to memory once that is ready, and back to the ring when the memory copy ends and ring_resumes_
 * is set. flush_if_requested() applies a seek by rewriting position, cursor and source flags
 * together. The cursor counts samples while the position counts frames, so each crossing between
 * them multiplies or divides by channels_.
 */
#include "core/audio_output/source_reader.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/audio_player/preload.hpp"

namespace kal::core::audio_output {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
namespace preload = audio_player::preload;

}  // namespace

// A channel count of 0 becomes 1, because read() and read_ring() divide by it.
SourceReader::SourceReader(RingReader<float> ring, const PlaybackAtomics& atomics,
                           const DecodeSharedState& state)
    : ring_(std::move(ring)),
      frames_played_(atomics.frames_played),
      memory_buffer_(state.memory_buffer),
      memory_cursor_(state.memory_cursor),
      memory_ready_(state.memory_ready),
      memory_mode_(state.memory_mode),
      flush_requested_(state.flush_requested),
      seek_target_(state.seek_target),
      promotion_armed_(state.promotion_armed),
      ring_resumes_(state.ring_resumes),
      ring_drop_requested_(state.ring_drop_requested),
      channels_(std::max<std::uint16_t>(state.channels, 1)) {}

std::size_t SourceReader::read(std::span<float> out) noexcept {
  // Read first: a drop asked for before the ring resumed is seen with it.
  const bool resumes = ring_resumes_->load(std::memory_order_acquire);
  if (ring_drop_requested_->load(std::memory_order_acquire)) {
    if (ring_) ring_.drop_all();
    ring_drop_requested_->store(false, std::memory_order_release);
  }
  bool memory = memory_mode_->load(relaxed);
  // For example, 1000 stereo frames taken from the ring put the cursor at sample 2000.
  if (!memory && memory_ready_->load(relaxed)) {
    // The memory buffer holds the track from its start: go on there from
    // exactly what this reader took from the ring.
    memory_cursor_->store(static_cast<std::size_t>(frames_played_->load(relaxed)) * channels_, relaxed);
    memory_mode_->store(true, relaxed);
    memory = true;
  }
  std::size_t count = 0;
  std::size_t from_ring = 0;
  if (memory) {
    count = read_memory(out);
    if (count < out.size() && resumes && memory_ready_->load(relaxed)) {
      // The memory copy ends here; the ring holds what follows.
      memory_mode_->store(false, relaxed);
      memory_ready_->store(false, relaxed);
      // Brings the position to the end of the memory part first, since the fetch_add below counts
      // only the ring's frames. A stereo copy ending at sample 96000 sets 48000, and 200 ring
      // samples then make it 48100.
      if (count > 0 && !flush_requested_->load(relaxed))
        frames_played_->store(memory_cursor_->load(relaxed) / channels_, relaxed);
      from_ring = read_ring(out.subspan(count));
    }
  } else {
    from_ring = read_ring(out);
  }

  const std::size_t total = count + from_ring;
  if (total == 0) return 0;
  // A seek arrived meanwhile: the flush sets the position.
  if (flush_requested_->load(relaxed)) return total;
  if (from_ring > 0) {
    frames_played_->fetch_add(from_ring / channels_, relaxed);
  } else {
    // Derived from the cursor rather than added up, so a promotion that restarts the cursor in the
    // next track restarts the position too.
    frames_played_->store(memory_cursor_->load(relaxed) / channels_, relaxed);
  }
  return total;
}

std::size_t SourceReader::read_ring(std::span<float> out) noexcept {
  // Whole frames only, so the channels stay in place.
  std::size_t count = 0;
  // With 7 samples available and 2 channels, 7 / 2 * 2 takes 6 and leaves the odd one for the next
  // read.
  if (ring_) count = ring_.pop(out.first(std::min(out.size(), ring_.available()) / channels_ * channels_));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), 0.0f);
  return count;
}

std::size_t SourceReader::read_memory(std::span<float> out) noexcept {
  if (!memory_ready_->load(relaxed)) {
    std::fill(out.begin(), out.end(), 0.0f);
    return 0;
  }
  std::size_t count = 0;
  {
    // Held over both the size check and the copy, so that no writer can swap or grow the vector in
    // between.
    std::shared_lock lock(memory_buffer_->lock);
    const std::vector<float>& samples = memory_buffer_->samples;
    const std::size_t cursor = memory_cursor_->load(relaxed);
    if (cursor < samples.size()) {
      count = std::min(out.size(), samples.size() - cursor);
      std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(cursor), count, out.begin());
      memory_cursor_->fetch_add(count, relaxed);
    }
  }

  if (count < out.size() && promotion_armed_->load(relaxed) && preload::GAPLESS_ENABLED.load(relaxed)) {
    // The read lock was released at the end of the block above, as it cannot be turned into a
    // write lock. Only a try is made, so the audio thread does not wait here; if it fails, this
    // buffer ends in silence and the next read can try again.
    std::unique_lock lock(memory_buffer_->lock, std::try_to_lock);
    if (lock.owns_lock()) {
      std::vector<float>& samples = memory_buffer_->samples;
      // The cursor is compared again because a writer may have appended samples between the two
      // locks. With 512 samples wanted and 200 copied, the promoted track gives up to 312 more and
      // the cursor restarts at that number.
      if (memory_cursor_->load(relaxed) >= samples.size() && preload::promote_from_callback(samples)) {
        const std::size_t more = std::min(out.size() - count, samples.size());
        std::copy_n(samples.begin(), more, out.begin() + static_cast<std::ptrdiff_t>(count));
        memory_cursor_->store(more, relaxed);
        count += more;
      }
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), 0.0f);
  return count;
}

std::optional<std::uint64_t> SourceReader::flush_if_requested() noexcept {
  if (!flush_requested_->load(relaxed)) return std::nullopt;
  if (ring_) ring_.drop_all();
  std::uint64_t position = 0;
  // -1 stands for no target. The exchange takes the target and resets it in one step, so a later
  // flush does not apply it twice; other negative targets become frame 0.
  const std::int64_t target = seek_target_->exchange(-1, relaxed);
  if (target != -1) {
    position = static_cast<std::uint64_t>(std::max<std::int64_t>(target, 0));
    frames_played_->store(position, relaxed);
  } else {
    position = frames_played_->load(relaxed);
  }
  memory_cursor_->store(static_cast<std::size_t>(position) * channels_, relaxed);
  // The ring refills from the new position; nothing is left to drop.
  ring_drop_requested_->store(false, relaxed);
  if (ring_resumes_->load(std::memory_order_acquire)) {
    // Both flags must fall: with memory_ready_ still true, the next read() would switch straight
    // back to memory.
    memory_mode_->store(false, relaxed);
    memory_ready_->store(false, relaxed);
  }
  flush_requested_->store(false, relaxed);
  return position;
}

}  // namespace kal::core::audio_output
