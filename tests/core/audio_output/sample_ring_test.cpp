/*
 * Exercises the one-writer, one-reader ring on one thread and across two. Samples go in at the
 * writer, which takes as many as fit and returns that number, and come out at the reader in the
 * same order, unless drop_all discards what is waiting. Running sequences make a lost, repeated or
 * disordered sample visible. Each end can tell when the other is gone, and a separate gauge
 * reports the fill level even after both are.
 */
#include "core/audio_output/sample_ring.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "support/allocation_counter.hpp"
#include "support/deadline.hpp"

namespace {

using kal::core::audio_output::SampleRing;
using Clock = std::chrono::steady_clock;

template <class T>
class SampleRingTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, std::uint32_t>;
TYPED_TEST_SUITE(SampleRingTest, SampleTypes);

// Values a float holds exactly, so both sample types carry the same sequence.
template <class T>
T value_of(std::size_t i) {
  // A float holds every whole number up to 2^24 = 16777216 exactly. The million values used below
  // stay under that, so none repeats.
  return static_cast<T>(i % (1u << 24));
}

TYPED_TEST(SampleRingTest, CarriesASequenceAcrossTwoThreadsInOrder) {
  using T = TypeParam;
  constexpr std::size_t total = 1'000'000;
  auto [writer, reader] = SampleRing<T>::create(1000);  // not a power of two: wraps at odd places
  // Bounds both loops, so a stalled ring ends in a failed check and not in a hang.
  const auto deadline = Clock::now() + kal::test::event_deadline;
  std::atomic<bool> timed_out{false};

  // The thread takes the writer end with it, so the end is destroyed together with the thread's
  // function.
  std::thread producer([&, w = std::move(writer)]() mutable {
    std::vector<T> chunk(257);
    std::size_t next = 0;
    std::size_t size = 1;
    while (next < total) {
      if (Clock::now() > deadline) {
        timed_out = true;
        return;
      }
      const std::size_t n = std::min(size, total - next);
      for (std::size_t i = 0; i < n; ++i) chunk[i] = value_of<T>(next + i);
      const std::size_t pushed = w.push(std::span<const T>(chunk.data(), n));
      // A push into a nearly full ring may take only part of the chunk. The next round starts
      // again at the first value that was not taken.
      next += pushed;
      if (pushed == 0) std::this_thread::yield();
      // Runs through the sizes 1 to 257 while the reader steps down from 300 by 7, so the two ends
      // meet the wrap at ever different places.
      size = size % 257 + 1;
    }
  });

  std::vector<T> out(300);
  std::size_t expected = 0;
  std::size_t mismatches = 0;
  std::size_t size = 300;
  while (expected < total && Clock::now() <= deadline) {
    const std::size_t got = reader.pop(std::span<T>(out.data(), size));
    for (std::size_t i = 0; i < got; ++i)
      if (out[i] != value_of<T>(expected + i)) ++mismatches;
    expected += got;
    if (got == 0) std::this_thread::yield();
    size = size > 7 ? size - 7 : 300;
  }
  producer.join();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(expected, total);
  EXPECT_EQ(mismatches, 0u);
  // Holds after the join, since the writer went with the thread.
  EXPECT_TRUE(reader.writer_dropped());
  EXPECT_EQ(reader.available(), 0u);
}

TYPED_TEST(SampleRingTest, DropAllEmptiesTheRingAndLaterSamplesFlow) {
  using T = TypeParam;
  auto [writer, reader] = SampleRing<T>::create(8);
  const std::vector<T> in{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(writer.push(in), 8u);  // the ninth does not fit
  EXPECT_EQ(writer.free_space(), 0u);
  std::vector<T> out(3);
  ASSERT_EQ(reader.pop(out), 3u);
  EXPECT_EQ(out, (std::vector<T>{1, 2, 3}));
  // Eight went in and three were read, so five are dropped.
  EXPECT_EQ(reader.drop_all(), 5u);
  EXPECT_EQ(reader.available(), 0u);
  EXPECT_EQ(reader.pop(out), 0u);
  EXPECT_EQ(writer.free_space(), 8u);
  EXPECT_EQ(writer.push(std::span<const T>(in.data() + 6, 3)), 3u);
  ASSERT_EQ(reader.pop(out), 3u);
  EXPECT_EQ(out, (std::vector<T>{7, 8, 9}));
  EXPECT_EQ(reader.drop_all(), 0u);
}

// Drops while the writer keeps pushing: what is read afterwards is still an
// ordered part of the sequence, never a torn or repeated sample.
TEST(SampleRing, DropAllBesideARunningWriterKeepsTheOrder) {
  constexpr std::uint32_t total = 500'000;
  auto [writer, reader] = SampleRing<std::uint32_t>::create(512);
  const auto deadline = Clock::now() + kal::test::event_deadline;
  std::thread producer([&, w = std::move(writer)]() mutable {
    // Starts at 1, so that the reader's initial 0 lies below every sample.
    std::uint32_t next = 1;
    std::vector<std::uint32_t> chunk(64);
    while (next <= total && Clock::now() <= deadline) {
      // The last chunk is cut to what remains: at 499969 it is 500000 - 499969 + 1 = 32.
      const std::uint32_t n = std::min<std::uint32_t>(64, total - next + 1);
      for (std::uint32_t i = 0; i < n; ++i) chunk[i] = next + i;
      const auto pushed = static_cast<std::uint32_t>(w.push(std::span<const std::uint32_t>(chunk.data(), n)));
      next += pushed;
      if (pushed == 0) std::this_thread::yield();
    }
  });
  std::uint32_t last = 0;
  std::size_t disorder = 0;
  std::size_t drops = 0;
  std::vector<std::uint32_t> out(100);
  while (Clock::now() <= deadline) {
    // Asked before the pop. If the writer was already gone then and the pop finds nothing, no
    // sample can follow; asked afterwards, one pushed in between could be overlooked.
    const bool finished = reader.writer_dropped();
    const std::size_t got = reader.pop(out);
    for (std::size_t i = 0; i < got; ++i) {
      // Drops leave gaps, so the values need only rise, not follow one another.
      if (out[i] <= last) ++disorder;
      last = out[i];
    }
    // Counts the passes of the loop; every fifth one drops.
    if (++drops % 5 == 0) reader.drop_all();
    if (finished && got == 0) break;
  }
  producer.join();
  EXPECT_EQ(disorder, 0u);
  EXPECT_GT(last, 0u);
}

TEST(SampleRing, AllocatesNothingAfterCreation) {
  auto [writer, reader] = SampleRing<float>::create(4096);
  std::vector<float> in(1000, 0.5f);
  std::vector<float> out(700);
  // Taken once the ring and both vectors exist, so only their use is measured.
  const std::size_t before = kal::test::allocation_count();
  for (int round = 0; round < 1000; ++round) {
    writer.push(in);
    reader.pop(out);
    if (round % 10 == 0) reader.drop_all();
    (void)writer.free_space();
    (void)reader.available();
  }
  EXPECT_EQ(kal::test::allocation_count(), before);
}

TEST(SampleRing, EachEndSeesTheOtherGo) {
  auto ends = SampleRing<float>::create(4);
  EXPECT_FALSE(ends.reader.writer_dropped());
  EXPECT_FALSE(ends.writer.reader_dropped());
  const float s[2] = {0.25f, -0.5f};
  ends.writer.push(s);
  { auto gone = std::move(ends.writer); }
  EXPECT_TRUE(ends.reader.writer_dropped());
  EXPECT_EQ(ends.reader.available(), 2u);  // what was pushed is still there
  // A fresh pair, because the first has already lost its writer.
  auto w2 = SampleRing<float>::create(4);
  { auto gone = std::move(w2.reader); }
  EXPECT_TRUE(w2.writer.reader_dropped());
}

// The gauge follows pushes, pops and drops, and outlives both ends.
TEST(RingLevel, HoldsWhatWasPushedAndNotYetTaken) {
  auto [writer, reader] = SampleRing<float>::create(8);
  const auto level = writer.level();
  EXPECT_EQ(level.held(), 0u);
  const std::vector<float> five(5, 1.0f);
  ASSERT_EQ(writer.push(five), 5u);
  EXPECT_EQ(level.held(), 5u);
  std::vector<float> two(2);
  ASSERT_EQ(reader.pop(two), 2u);
  EXPECT_EQ(level.held(), 3u);
  // Fills the ring to the brim: 3 + 5 = 8.
  ASSERT_EQ(writer.push(five), 5u);
  EXPECT_EQ(level.held(), 8u);
  // Assigning an empty writer gives up the end while the gauge goes on reading.
  writer = {};
  EXPECT_EQ(level.held(), 8u) << "what the ring holds stays after the writer is gone";
  EXPECT_EQ(reader.drop_all(), 8u);
  EXPECT_EQ(level.held(), 0u);
  reader = {};
  EXPECT_EQ(level.held(), 0u);
  // A gauge that belongs to no ring reads 0.
  EXPECT_EQ(kal::core::audio_output::RingLevel<float>{}.held(), 0u);
}

}  // namespace
