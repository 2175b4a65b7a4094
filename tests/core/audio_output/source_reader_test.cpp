/*
 * Drives a SourceReader from the test's own thread, with the tests playing the decoder and the
 * seeking side by hand. Samples go in through the ring's writer or the shared memory buffer, and
 * flags stored in the shared state choose where the next read takes them from. Each test builds a
 * fresh Fixture, and most check the samples delivered, the count returned and the position. Reads,
 * cursor and ring space count samples while the position counts frames, so with two channels the
 * numbers differ by a factor of two.
 */
#include "core/audio_output/source_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "support/allocation_counter.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_output;

// Consecutive whole numbers, which floats of this size hold exactly, so one lost, repeated or
// shifted sample breaks an exact comparison: counting(7, 6) is 7 to 12.
std::vector<float> counting(float first, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + static_cast<float>(i);
  return v;
}

// The reader is built on the same atomics and state that the tests go on changing through the
// fixture.
struct Fixture {
  PlaybackAtomics atomics = PlaybackAtomics::create();
  DecodeSharedState state = DecodeSharedState::create(2);
  RingWriter<float> writer;
  // Optional because the reader needs the ring's reading end, which exists only once the
  // constructor body has created the ring.
  std::optional<SourceReader> reader;

  explicit Fixture(std::size_t capacity = 64) {
    auto ends = SampleRing<float>::create(capacity);
    writer = std::move(ends.writer);
    reader.emplace(std::move(ends.reader), atomics, state);
  }
  // A failed ASSERT here leaves only this helper; the test itself carries on.
  void push(const std::vector<float>& v) { ASSERT_EQ(writer.push(v), v.size()); }
  std::uint64_t frames() const { return atomics.frames_played->load(); }
};

TEST(SourceReader, RingGivesWhatItHoldsThenSilenceWithoutMovingThePosition) {
  Fixture f;
  f.push(counting(1, 10));
  // The -9 filling is a value no source holds, so a sample the reader left unwritten would show.
  std::vector<float> out(8, -9.0f);

  EXPECT_EQ(f.reader->read(out), 8u);
  EXPECT_EQ(out, counting(1, 8));
  EXPECT_EQ(f.frames(), 4u);

  // A short read: two samples, the rest silence.
  std::fill(out.begin(), out.end(), -9.0f);
  EXPECT_EQ(f.reader->read(out), 2u);
  EXPECT_EQ(out, (std::vector<float>{9, 10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.frames(), 5u);

  // Underrun: silence, no position change.
  std::fill(out.begin(), out.end(), -9.0f);
  EXPECT_EQ(f.reader->read(out), 0u);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  EXPECT_EQ(f.frames(), 5u);
}

TEST(SourceReader, MemoryModeReadsFromTheCursorOnceReady) {
  Fixture f;
  f.push(counting(100, 6));  // the ring is not read in memory mode
  f.state.memory_mode->store(true);
  // Other values than the ring's 100 to 105, so the output tells which source was read.
  f.state.memory_buffer->samples = counting(1, 10);
  std::vector<float> out(6, -9.0f);

  // Not ready yet: silence.
  EXPECT_EQ(f.reader->read(out), 0u);
  EXPECT_EQ(out, std::vector<float>(6, 0.0f));
  EXPECT_EQ(f.state.memory_cursor->load(), 0u);

  f.state.memory_ready->store(true);
  // Cursor 2 skips one stereo frame: the read begins at value 3 and ends at cursor 8, which is
  // frame 4.
  f.state.memory_cursor->store(2);
  EXPECT_EQ(f.reader->read(out), 6u);
  EXPECT_EQ(out, counting(3, 6));
  EXPECT_EQ(f.state.memory_cursor->load(), 8u);
  EXPECT_EQ(f.frames(), 4u);  // cursor / channels

  // The end: what is left, then silence; armed promotion finds nothing preloaded.
  f.state.promotion_armed->store(true);
  EXPECT_EQ(f.reader->read(out), 2u);
  EXPECT_EQ(out, (std::vector<float>{9, 10, 0, 0, 0, 0}));
  EXPECT_EQ(f.frames(), 5u);
  EXPECT_EQ(f.reader->read(out), 0u);
  EXPECT_EQ(out, std::vector<float>(6, 0.0f));
  EXPECT_EQ(f.state.memory_cursor->load(), 10u);
  EXPECT_EQ(f.frames(), 5u);

  // Back to the ring (a relaunch clears the buffer's readiness).
  f.state.memory_ready->store(false);
  f.state.memory_mode->store(false);
  // The six ring samples are still there, and ring reads add to the position: 5 + 3 frames = 8.
  EXPECT_EQ(f.reader->read(out), 6u);
  EXPECT_EQ(out, counting(100, 6));
  EXPECT_EQ(f.frames(), 8u);
}

// The decoder only marks the buffer ready; the reader moves over at exactly
// the frame it took from the ring, so nothing plays twice or goes missing.
TEST(SourceReader, MovesToMemoryAtTheFrameItReached) {
  Fixture f;
  f.push(counting(1, 8));
  f.state.memory_buffer->samples = counting(1, 20);
  std::vector<float> out(6, -9.0f);
  EXPECT_EQ(f.reader->read(out), 6u);
  EXPECT_EQ(out, counting(1, 6));
  EXPECT_FALSE(f.state.memory_mode->load());

  f.state.memory_ready->store(true);
  // Three frames were taken from the ring, so memory is entered at sample 6, value 7. The ring
  // holds only 7 and 8 by now; 9 to 12 can come from memory alone.
  EXPECT_EQ(f.reader->read(out), 6u);
  EXPECT_EQ(out, counting(7, 6));
  EXPECT_TRUE(f.state.memory_mode->load());
  EXPECT_EQ(f.state.memory_cursor->load(), 12u);
  EXPECT_EQ(f.frames(), 6u);
}

TEST(SourceReader, FlushDropsTheRingAndTakesTheNewPosition) {
  struct Case {
    const char* name;
    // In frames; -1 means no target, which keeps 0 usable as a seek to the start.
    std::int64_t target;
    std::uint64_t frames_before;
    std::uint64_t position;
  };
  const Case cases[] = {
      {"with a target", 1000, 77, 1000},
      {"without a target", -1, 77, 77},
      {"at the start", 0, 77, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.push(counting(1, 20));
    f.atomics.frames_played->store(c.frames_before);

    // Nothing requested: nothing happens.
    EXPECT_EQ(f.reader->flush_if_requested(), std::nullopt);
    EXPECT_EQ(f.writer.free_space(), 64u - 20u);

    // The seek's order: position and target first, then the request.
    f.atomics.frames_played->store(c.frames_before);
    f.state.seek_target->store(c.target);
    f.state.flush_requested->store(true);

    EXPECT_EQ(f.reader->flush_if_requested(), c.position);
    EXPECT_EQ(f.frames(), c.position);
    EXPECT_EQ(f.state.memory_cursor->load(), c.position * 2);
    // Cleared with the request, or a later flush without a target would jump here again.
    EXPECT_EQ(f.state.seek_target->load(), -1);
    EXPECT_FALSE(f.state.flush_requested->load());
    EXPECT_EQ(f.writer.free_space(), 64u);  // the ring was emptied

    // What the decoder pushes afterwards plays from the new position on.
    f.push(counting(500, 4));
    std::vector<float> out(4);
    EXPECT_EQ(f.reader->read(out), 4u);
    EXPECT_EQ(out, counting(500, 4));
    EXPECT_EQ(f.frames(), c.position + 2);
  }
}

TEST(SourceReader, ReadWhileAFlushIsPendingLeavesThePositionToTheFlush) {
  Fixture f;
  f.push(counting(1, 8));
  f.atomics.frames_played->store(10);
  f.state.flush_requested->store(true);
  std::vector<float> out(4);
  // The samples are still delivered; only the position stays at 10.
  EXPECT_EQ(f.reader->read(out), 4u);
  EXPECT_EQ(f.frames(), 10u);

  f.state.memory_mode->store(true);
  f.state.memory_ready->store(true);
  f.state.memory_buffer->samples = counting(1, 8);
  EXPECT_EQ(f.reader->read(out), 4u);
  EXPECT_EQ(f.frames(), 10u);
  // The cursor advances even so, while the position is not set to its 4 / 2 = 2.
  EXPECT_EQ(f.state.memory_cursor->load(), 4u);
}

TEST(SourceReader, ReadingAndFlushingAllocateNothing) {
  Fixture f(4096);
  f.state.memory_buffer->samples = counting(1, 4096);
  std::vector<float> chunk = counting(1, 256);
  // Twice the size of a pushed chunk, so reads that find a single chunk in the ring also go
  // through the silence filling.
  std::vector<float> out(512);

  // Taken once the buffers above have their size, so only the loop is counted, the writer's push
  // included.
  const std::size_t before = kal::test::allocation_count();
  // The different divisors mix the flags: round 1 reads ready memory, round 3 memory that is not
  // ready, and round 0 the ring, followed by a flush.
  for (int round = 0; round < 50; ++round) {
    f.writer.push(chunk);
    f.state.memory_mode->store(round % 2 == 1);
    f.state.memory_ready->store(round % 3 != 0);
    f.state.promotion_armed->store(round % 5 == 0);
    f.reader->read(out);
    if (round % 7 == 0) {
      f.state.seek_target->store(round);
      f.state.flush_requested->store(true);
      f.reader->flush_if_requested();
    }
  }
  EXPECT_EQ(kal::test::allocation_count(), before);
}

}  // namespace KAL_UNITY_ID
}  // namespace
