// The streaming and full-buffer callbacks of a DSD-to-PCM playback: gain,
// clamp and headroom, the fade-in after a seek, underruns, the cursor, and a
// seek taken while paused; none of it allocates.
#include <gtest/gtest.h>

#include <vector>

#include "core/audio_player/dsd_callbacks.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "support/allocation_counter.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_player::dsd_callbacks;
using kal::core::audio_output::make_cell;
using kal::core::audio_output::RingWriter;
using kal::core::audio_output::SampleRing;
namespace replay_gain = kal::core::audio_player::replay_gain;

// Holds both ends of one ring: the test keeps the writer and stands in for the decode thread,
// while the reader moves into the state the callback works on. The flags start false and the
// volume at 100, so a fresh Stream plays what is pushed, scaled by the 0.98 headroom and the
// global replay-gain factor.
struct Stream {
  StreamState state;
  RingWriter<float> writer;

  explicit Stream(std::size_t capacity = 8192) {
    auto ends = SampleRing<float>::create(capacity);
    writer = std::move(ends.writer);
    state = StreamState{make_cell(false), make_cell(false), make_cell(false), std::move(ends.reader),
                        make_cell<std::uint64_t>(0), make_cell<std::uint8_t>(100), 0, 2};
  }
  std::vector<float> call(std::size_t count) {
    // The 7.0 fill shows up in the comparisons if the callback leaves part of the buffer
    // unwritten.
    std::vector<float> out(count, 7.0f);
    stream_callback(state, out);
    return out;
  }
};

FullBufferState full_buffer(std::vector<float> samples) {
  return FullBufferState{make_cell(false), make_cell(false), make_cell(false), make_cell<std::uint64_t>(0),
                         std::make_shared<const std::vector<float>>(std::move(samples)), make_cell<std::uint64_t>(0),
                         make_cell<std::uint8_t>(100), 0, 2};
}

class DsdCallbacksTest : public ::testing::Test {
 protected:
  // The factor is a process-wide global, so a value left by the gain test would scale the samples
  // of later tests.
  void TearDown() override { replay_gain::CURRENT_FACTOR.store(1.0f); }
};

TEST_F(DsdCallbacksTest, GainClampAndHeadroom) {
  struct Case {
    std::uint8_t volume;
    float factor, in, out;
  } cases[] = {
      {0, 1.0f, 0.5f, 0.0f},         {100, 1.0f, 0.5f, 0.5f * 0.98f}, {100, 1.0f, 1.5f, 1.0f},
      {100, 1.0f, -1.5f, -1.0f},     {50, 1.0f, 0.8f, 0.5f * 0.8f * 0.98f}, {100, 0.5f, 0.8f, 0.5f * 0.8f * 0.98f},
      {100, 4.0f, 0.3f, 1.0f},
  };
  // The clamp comes after the factors: 1.5 at full volume gives 1.5 × 0.98 = 1.47 and plays as
  // 1.0, and 0.3 with a factor of 4 gives 1.176, also 1.0.
  for (const Case& c : cases) {
    Stream s;
    s.state.volume->store(c.volume);
    replay_gain::CURRENT_FACTOR.store(c.factor);
    const std::vector<float> in(64, c.in);
    s.writer.push(in);
    for (const float v : s.call(64)) ASSERT_FLOAT_EQ(v, c.out) << int(c.volume) << " " << c.factor << " " << c.in;
  }
}

TEST_F(DsdCallbacksTest, AfterAFlushSilenceThenALinearRampFromTheFirstSample) {
  Stream s;
  const std::vector<float> old(1000, 0.25f), fresh(4096, 1.0f);
  s.writer.push(old);
  s.state.flush->store(true);
  // This call takes the flush: it drops the 1000 old samples, plays silence and clears the flag.
  // The count of exactly 1000 below proves that no old sample stayed.
  for (const float v : s.call(512)) EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(s.state.flush->load());
  // The decoder has not refilled the ring yet, or only part of a buffer:
  // that silence takes nothing and keeps the ramp whole.
  for (const float v : s.call(512)) EXPECT_EQ(v, 0.0f);
  s.writer.push(std::span(fresh).first(1000));
  for (const float v : s.call(4096)) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(s.state.ring.available(), 1000u);
  EXPECT_EQ(s.state.frames_played->load(), 0u);
  s.writer.push(std::span(fresh).subspan(1000));
  const auto ramp = s.call(4096);
  // The ramp counts samples, not frames: 2048 samples are 1024 stereo frames. Sample 0 gets 1/2048
  // and sample 2047 the full level.
  for (std::size_t k = 0; k < 2048; ++k) ASSERT_FLOAT_EQ(ramp[k], (k + 1) / 2048.0f * 0.98f) << k;
  for (std::size_t k = 2048; k < 4096; ++k) ASSERT_FLOAT_EQ(ramp[k], 0.98f) << k;
  EXPECT_EQ(s.state.frames_played->load(), 2048u);
  // Once refilled, a short ring is an underrun again.
  s.writer.push(std::span(fresh).first(100));
  // The ramp's wait for a whole buffer is over, so the 100 queued samples play and zeros fill the
  // other 412.
  const auto short_read = s.call(512);
  for (std::size_t k = 0; k < 512; ++k) ASSERT_FLOAT_EQ(short_read[k], k < 100 ? 0.98f : 0.0f) << k;
}

// A seek close to the end: the decode thread ends with less than a buffer
// left, and that rest plays.
TEST_F(DsdCallbacksTest, AfterAFlushTheLastSamplesPlayOnceTheWriterIsGone) {
  Stream s;
  s.state.flush->store(true);
  for (const float v : s.call(512)) EXPECT_EQ(v, 0.0f);
  const std::vector<float> last(300, 1.0f);
  s.writer.push(last);
  for (const float v : s.call(512)) EXPECT_EQ(v, 0.0f);
  // Dropping the writer tells the reader that nothing more will come. Without that sign the
  // callback would wait for a full buffer and the last 300 samples would never play.
  s.writer = {};
  const auto out = s.call(512);
  for (std::size_t k = 0; k < 512; ++k) ASSERT_FLOAT_EQ(out[k], k < 300 ? (k + 1) / 2048.0f * 0.98f : 0.0f) << k;
  EXPECT_EQ(s.state.frames_played->load(), 150u);
}

TEST_F(DsdCallbacksTest, UnderrunPlaysSilenceAndCountsWholeFrames) {
  // With 101 samples queued, the odd one still plays but only 50 whole frames are counted.
  struct Case {
    std::size_t queued, asked, frames;
  } cases[] = {{100, 512, 50}, {0, 512, 0}, {512, 512, 256}, {101, 512, 50}};
  for (const Case& c : cases) {
    Stream s;
    const std::vector<float> in(c.queued, 1.0f);
    s.writer.push(in);
    const auto out = s.call(c.asked);
    for (std::size_t i = 0; i < c.asked; ++i) ASSERT_FLOAT_EQ(out[i], i < c.queued ? 0.98f : 0.0f) << i;
    EXPECT_EQ(s.state.frames_played->load(), c.frames) << c.queued;
  }
}

TEST_F(DsdCallbacksTest, PausedOrStoppingIsSilenceAndLeavesTheRing) {
  for (const bool stop : {false, true}) {
    Stream s;
    const std::vector<float> in(100, 1.0f);
    s.writer.push(in);
    (stop ? s.state.stop_requested : s.state.paused)->store(true);
    for (const float v : s.call(64)) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(s.state.ring.available(), 100u);
    EXPECT_EQ(s.state.frames_played->load(), 0u);
  }
}

// A seek while paused: the flush is taken at once, so on resume the new
// position plays (faded in), never the samples queued before the seek.
TEST_F(DsdCallbacksTest, ASeekWhilePausedPlaysTheNewPositionOnResume) {
  Stream s;
  const std::vector<float> old(4000, -0.5f), fresh(4000, 0.5f);
  s.writer.push(old);
  s.state.paused->store(true);
  s.state.flush->store(true);
  for (const float v : s.call(256)) EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(s.state.flush->load());
  EXPECT_EQ(s.state.ring.available(), 0u);
  s.writer.push(fresh);  // the decode thread goes on from the new position
  for (const float v : s.call(256)) EXPECT_EQ(v, 0.0f);
  s.state.paused->store(false);
  // It asks for exactly the 4000 samples queued, so no padding zero can appear. The old samples
  // were negative, so a single one left in the ring would fail the check below.
  const auto resumed = s.call(4000);
  EXPECT_FLOAT_EQ(resumed[0], 0.5f * 0.98f / 2048.0f);
  for (const float v : resumed) ASSERT_GT(v, 0.0f);
}

TEST_F(DsdCallbacksTest, FullBufferFollowsTheCursor) {
  std::vector<float> samples(1000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 1000.0f;
  // The frame count follows the cursor, not the samples copied: from 900, 100 samples are copied
  // and the count becomes 1000 / 2 = 500. A cursor at or past the end stays where it is and the
  // count is left at 0.
  struct Case {
    std::uint64_t cursor;
    std::size_t asked;
    std::uint64_t next_cursor, frames;
    std::size_t copied;
  } cases[] = {
      {0, 256, 256, 128, 256}, {900, 256, 1000, 500, 100}, {1000, 256, 1000, 0, 0}, {5000, 256, 5000, 0, 0},
  };
  for (const Case& c : cases) {
    FullBufferState state = full_buffer(samples);
    state.cursor->store(c.cursor);
    std::vector<float> out(c.asked, 7.0f);
    full_buffer_callback(state, out);
    EXPECT_EQ(state.cursor->load(), c.next_cursor) << c.cursor;
    EXPECT_EQ(state.frames_played->load(), c.frames) << c.cursor;
    for (std::size_t i = 0; i < c.asked; ++i)
      ASSERT_FLOAT_EQ(out[i], i < c.copied ? samples[c.cursor + i] * 0.98f : 0.0f) << c.cursor << " " << i;
  }
}

TEST_F(DsdCallbacksTest, FullBufferSeekFadesInFromTheNewCursor) {
  FullBufferState state = full_buffer(std::vector<float>(10000, 1.0f));
  state.paused->store(true);
  state.cursor->store(6000);
  state.frames_played->store(3000);
  state.flush->store(true);
  std::vector<float> out(512, 7.0f);
  // The flush is taken during the pause and the cursor does not move, which is why one audible
  // buffer later it stands at 6000 + 512 = 6512, or 3256 frames.
  full_buffer_callback(state, out);
  for (const float v : out) EXPECT_EQ(v, 0.0f);
  state.paused->store(false);
  full_buffer_callback(state, out);
  EXPECT_FLOAT_EQ(out[0], 0.98f / 2048.0f);
  EXPECT_FLOAT_EQ(out[511], 512 / 2048.0f * 0.98f);
  EXPECT_EQ(state.cursor->load(), 6512u);
  EXPECT_EQ(state.frames_played->load(), 3256u);
}

TEST_F(DsdCallbacksTest, NeitherCallbackAllocates) {
  Stream s;
  FullBufferState full = full_buffer(std::vector<float>(100000, 0.3f));
  std::vector<float> out(1024), in(700, 0.2f);
  // Counted after the vectors and both states exist, so that only the loop is measured.
  const std::size_t before = kal::test::allocation_count();
  for (int i = 0; i < 100; ++i) {
    // 700 samples pushed for 1024 asked keep running the ring short, so underruns are exercised
    // along with the flushes and pauses.
    s.writer.push(in);
    if (i % 10 == 0) s.state.flush->store(true);
    if (i % 10 == 0) full.flush->store(true);
    s.state.paused->store(i % 7 == 0);
    stream_callback(s.state, out);
    full_buffer_callback(full, out);
  }
  EXPECT_EQ(kal::test::allocation_count(), before);
}

}  // namespace KAL_UNITY_ID
}  // namespace
