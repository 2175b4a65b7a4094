// The render closure on a real ring and real playback records, without a
// device; the hand-over through the preload module; and no allocation in
// any callback.
#include "core/audio_output/render/render_closure.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "support/allocation_counter.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_output;
namespace preload = kal::core::audio_player::preload;
namespace rg = kal::core::audio_player::replay_gain;

// This is 100 / 100 * 1 * 0.98. Rig sets the volume and the factor that make it hold.
constexpr float g = 0.98f;  // volume 100, factor 1, headroom

// Sample i of the test source: small enough never to clamp.
float value(std::size_t i) { return static_cast<float>(i % 4096) / 8192.0f; }
// The fade factor with c samples of fade still to go.
float fade(std::uint64_t c) { return static_cast<float>(2049 - c) * 0x1p-11f; }

// Plays the decoder and the commands around one closure: it keeps the writer end of the ring and
// the shared cells, while the closure owns the reader end. The closure holds the addresses of
// speed and factor, which is why they are declared before it and so outlive it.
struct Rig {
  std::uint16_t channels;
  PlaybackAtomics atomics = PlaybackAtomics::create();
  DecodeSharedState shared;
  RingWriter<float> writer;
  std::size_t capacity;
  std::atomic<float> speed{1.0f};
  std::atomic<float> factor{1.0f};
  std::optional<RenderClosure> render;
  std::size_t pushed = 0;  // samples of the source pushed so far

  explicit Rig(std::uint32_t rate = 48000, std::uint16_t ch = 2, std::size_t ring_capacity = 1 << 16)
      : channels(ch), shared(DecodeSharedState::create(ch)), capacity(ring_capacity) {
    atomics.volume->store(100);
    auto ends = SampleRing<float>::create(ring_capacity);
    writer = std::move(ends.writer);
    render.emplace(render_fn(std::move(ends.reader), atomics, shared, rate, RenderEnv{&speed, &factor}));
  }
  // The next `frames` frames of the source into the ring; returns the index
  // of the first sample pushed.
  std::size_t push(std::size_t frames) {
    const std::size_t first = pushed;
    std::vector<float> v(frames * channels);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = value(first + k);
    // The whole block must fit, or the index kept in pushed would no longer match what the ring
    // holds.
    EXPECT_EQ(writer.push(v), v.size());
    pushed += v.size();
    return first;
  }
  std::vector<float> call(std::size_t frames) {
    // Filled with a value the source never gives (it stays from 0 to below 0.5), so a sample the
    // closure leaves unwritten is not taken for silence.
    std::vector<float> out(frames * channels, -7.0f);
    (*render)(out);
    return out;
  }
  std::uint64_t frames() const { return atomics.frames_played->load(); }
  // The target is in frames, and -1 means none. It is stored before the flag, so whoever sees the
  // flag also finds the target.
  void seek(std::int64_t target) {
    shared.seek_target->store(target);
    shared.flush_requested->store(true);
  }
  // The ready flag comes last, after the samples are in place. The cursor is left as it was.
  void memory(std::vector<float> samples, bool ready) {
    shared.memory_buffer->samples = std::move(samples);
    shared.memory_mode->store(true);
    shared.memory_ready->store(ready);
  }
};

bool silent(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// Each sample equal to source sample first + k, scaled by g and by the
// fade that starts with `fade_left` samples to go.
void expect_scaled(const std::vector<float>& out, std::size_t first, std::uint64_t fade_left = 0) {
  // The fade counts samples, not frames. With 2048 to go, sample 0 is scaled by (2049 - 2048) /
  // 2048 = 1/2048 and sample 2047 by 2048/2048 = 1. The comparison is exact, so the factors are
  // multiplied in this order.
  for (std::size_t k = 0; k < out.size(); ++k) {
    float expected = value(first + k) * g;
    if (fade_left > k) expected = value(first + k) * g * fade(fade_left - k);
    ASSERT_EQ(out[k], expected) << "sample " << k;
  }
}

// Each case gets a Rig of its own, but the preload module and the replay gain are process-wide, so
// a case that announces a track has to take it back or use it up.
struct Case {
  const char* name;
  std::function<void(Rig&)> run;
};

const Case cases[] = {
    {"speed 1.0 gives the source times 0.98",
     [](Rig& r) {
       r.push(256);
       expect_scaled(r.call(128), 0);
       EXPECT_EQ(r.frames(), 128u);
       r.speed = 1.005f;  // within 0.01 of 1: no stretching
       expect_scaled(r.call(128), 256);
       EXPECT_EQ(r.frames(), 256u);
       // The 256 frames are used up; silence from an empty ring does not move the frame count.
       EXPECT_TRUE(silent(r.call(16)));  // underrun
       EXPECT_EQ(r.frames(), 256u);
     }},
    {"a flush with a target",
     [](Rig& r) {
       r.push(512);
       r.call(64);
       // Frame 1000 becomes the position, and the cursor follows in samples: 1000 * 2 channels =
       // 2000. The callback that serves the flush gives only silence.
       r.seek(1000);
       EXPECT_TRUE(silent(r.call(64)));
       EXPECT_EQ(r.frames(), 1000u);
       EXPECT_EQ(r.shared.memory_cursor->load(), 2000u);
       EXPECT_EQ(r.shared.seek_target->load(), -1);
       EXPECT_FALSE(r.shared.flush_requested->load());
       EXPECT_EQ(r.writer.free_space(), r.capacity);  // the ring was emptied
       // The first 1024 frames are 2048 samples, exactly the length of the fade. The count ends at
       // 1000 + 1024 + 1024 = 3048.
       const std::size_t first = r.push(2048);
       expect_scaled(r.call(1024), first, 2048);
       expect_scaled(r.call(1024), first + 2048);  // the fade is over
       EXPECT_EQ(r.frames(), 3048u);
     }},
    {"the fade after a flush waits for the first samples of the ring",
     [](Rig& r) {
       r.push(512);
       r.call(64);
       r.seek(1000);
       EXPECT_TRUE(silent(r.call(64)));
       // None of these empty callbacks may use up part of the fade.
       for (int i = 0; i < 40; ++i) EXPECT_TRUE(silent(r.call(64)));  // a decoder slow to refill
       // Sixteen frames are 32 samples, so 96 of the 128 samples asked for are silence. Only the
       // 32 real ones count against the fade, which goes on with 2048 - 32 = 2016 to go.
       const std::size_t first = r.push(16);
       const auto partly = r.call(64);  // 32 samples, then an underrun
       expect_scaled(std::vector<float>(partly.begin(), partly.begin() + 32), first, 2048);
       EXPECT_TRUE(silent(std::vector<float>(partly.begin() + 32, partly.end())));
       const std::size_t next = r.push(1024);
       expect_scaled(r.call(1024), next, 2048 - 32);
     }},
    {"a flush without a target",
     [](Rig& r) {
       r.push(512);
       r.call(64);
       // Without a target the position stays at 64 frames, and the cursor is set to match it: 64 *
       // 2 = 128.
       r.seek(-1);
       EXPECT_TRUE(silent(r.call(64)));
       EXPECT_EQ(r.frames(), 64u);
       EXPECT_EQ(r.shared.memory_cursor->load(), 128u);
     }},
    {"pause and resume",
     [](Rig& r) {
       r.push(256);
       r.call(64);
       r.atomics.paused->store(true);
       EXPECT_TRUE(silent(r.call(64)));
       EXPECT_EQ(r.frames(), 64u);
       r.atomics.paused->store(false);
       // Reading goes on at sample 64 * 2 = 128, right where the pause began.
       expect_scaled(r.call(64), 128);  // no fade
       EXPECT_EQ(r.frames(), 128u);
     }},
    {"a seek while paused is served during the pause",
     [](Rig& r) {
       r.push(256);
       r.call(64);
       r.atomics.paused->store(true);
       // The flush is served although nothing plays. The refill then waits untouched, and its fade
       // starts only on resume, giving 500 + 256 = 756 frames.
       r.seek(500);
       EXPECT_TRUE(silent(r.call(64)));
       EXPECT_EQ(r.frames(), 500u);
       EXPECT_EQ(r.writer.free_space(), r.capacity);  // the stale samples are gone
       const std::size_t first = r.push(512);       // the decoder refills from the target
       EXPECT_TRUE(silent(r.call(64)));
       EXPECT_EQ(r.writer.free_space(), r.capacity - 1024);  // nothing read while paused
       r.atomics.paused->store(false);
       expect_scaled(r.call(256), first, 2048);
       EXPECT_EQ(r.frames(), 756u);
     }},
    {"stop wins over everything",
     [](Rig& r) {
       r.push(256);
       // The seek is left pending on purpose: a stopped closure must neither serve the flush nor
       // move the position.
       r.seek(10);
       r.render->request_stop();
       EXPECT_TRUE(r.atomics.stop_requested->load());
       EXPECT_TRUE(silent(r.call(64)));
       EXPECT_TRUE(r.shared.flush_requested->load());
       EXPECT_EQ(r.frames(), 0u);
     }},
    {"from 1.5 back to 1.0 the queue is dropped and a short fade starts",
     [](Rig& r) {
       r.push(20000);
       r.speed = 1.5f;
       const auto stretched = r.call(2048);
       EXPECT_FALSE(silent(stretched));
       r.speed = 1.0f;
       // The frame count follows the source that was consumed, not the output, so it gives the
       // place where plain playback must resume.
       const std::size_t next = r.frames() * r.channels;  // the first source sample not read
       const auto out = r.call(1024);
       // The short fade has 1024 samples to go and so starts at (2049 - 1024) / 2048, about half
       // volume and not near zero.
       EXPECT_EQ(out[0], value(next) * g * (1025.0f / 2048.0f));
       expect_scaled(out, next, 1024);
     }},
    {"memory mode before the buffer is ready",
     [](Rig& r) {
       std::vector<float> track(400);
       for (std::size_t k = 0; k < track.size(); ++k) track[k] = value(k);
       r.push(64);  // the ring is not read in memory mode
       r.memory(track, false);
       // Silence while the buffer is not ready, with cursor and count unmoved, so the track later
       // starts at its first sample.
       EXPECT_TRUE(silent(r.call(32)));
       EXPECT_EQ(r.frames(), 0u);
       EXPECT_EQ(r.shared.memory_cursor->load(), 0u);
       r.shared.memory_ready->store(true);
       expect_scaled(r.call(32), 0);
       EXPECT_EQ(r.shared.memory_cursor->load(), 64u);
       EXPECT_EQ(r.frames(), 32u);
     }},
    {"the next track follows inside one buffer",
     [](Rig& r) {
       std::vector<float> old_track(200);
       for (std::size_t k = 0; k < old_track.size(); ++k) old_track[k] = value(k);
       r.memory(old_track, true);
       // Leaves 200 - 180 = 20 samples of the old track. The other 44 of the 64 samples asked for
       // come from the new one, so the cursor ends at 44 and the count restarts at 44 / 2 = 22
       // frames.
       r.shared.memory_cursor->store(180);
       r.shared.promotion_armed->store(true);
       const std::string next = "/music/album/02 - Next.flac";
       // The doubled slash differs from the path stored below, and the two must still be matched
       // as the same track.
       preload::announce_next("/music/album//02 - Next.flac");
       std::vector<float> new_track(2000);
       for (std::size_t k = 0; k < new_track.size(); ++k) new_track[k] = value(1000 + k);
       ASSERT_TRUE(preload::store_ready({next, new_track, {}, 0.5}, preload::GENERATION.load()));
       // A leftover gain that the hand-over has to replace. It does not touch the output here,
       // because this closure reads the factor of the Rig.
       rg::CURRENT_FACTOR = 0.5f;

       const auto out = r.call(32);
       for (std::size_t k = 0; k < 20; ++k) ASSERT_EQ(out[k], value(180 + k) * g) << k;
       for (std::size_t k = 20; k < 64; ++k) ASSERT_EQ(out[k], value(1000 + k - 20) * g) << k;
       EXPECT_EQ(r.shared.memory_cursor->load(), 44u);
       EXPECT_EQ(r.frames(), 22u);
       EXPECT_EQ(rg::CURRENT_FACTOR.load(), 1.0f);  // the new track's gain (mode off)
       EXPECT_EQ(r.shared.memory_buffer->samples.size(), 2000u);
       EXPECT_EQ(preload::announced_next(), std::nullopt);

       // The play thread collects the old samples.
       auto promotion = preload::take_promotion();
       ASSERT_TRUE(promotion);
       EXPECT_EQ(promotion->path, next);
       // The old samples travel with the promotion, so they are released by whoever takes it and
       // not inside the callback.
       EXPECT_EQ(promotion->previous, old_track);
       expect_scaled(r.call(16), 1000 + 44);
     }},
    {"gapless switched off: the track just ends",
     [](Rig& r) {
       std::vector<float> old_track(40, 0.25f);
       r.memory(old_track, true);
       r.shared.promotion_armed->store(true);
       preload::announce_next("/music/next.flac");
       ASSERT_TRUE(preload::store_ready({"/music/next.flac", std::vector<float>(100, 0.5f), {}, 0}, preload::GENERATION.load()));
       preload::GAPLESS_ENABLED = false;
       const auto out = r.call(32);
       // Put back before anything is checked, since later cases rely on the process-wide switch.
       preload::GAPLESS_ENABLED = true;
       // All 40 samples of the track are played and the remaining 64 - 40 = 24 are silent; the
       // preloaded track stays ready.
       EXPECT_EQ(std::count(out.begin(), out.end(), 0.25f * g), 40);
       EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 24);
       EXPECT_TRUE(preload::is_ready());
       preload::announce_next(std::nullopt);
     }},
    {"ring mode never hands over",
     [](Rig& r) {
       r.shared.promotion_armed->store(true);
       preload::announce_next("/music/next.flac");
       ASSERT_TRUE(preload::store_ready({"/music/next.flac", std::vector<float>(100, 0.5f), {}, 0}, preload::GENERATION.load()));
       r.push(10);
       const auto out = r.call(32);
       expect_scaled(std::vector<float>(out.begin(), out.begin() + 20), 0);
       EXPECT_TRUE(silent(std::vector<float>(out.begin() + 20, out.end())));
       EXPECT_EQ(r.frames(), 10u);
       EXPECT_TRUE(preload::is_ready());
       // Announcing nothing also discards the stored track, which keeps it out of later cases.
       preload::announce_next(std::nullopt);
       EXPECT_FALSE(preload::is_ready());
     }},
    {"volume and replay gain scale, the clamp holds",
     [](Rig& r) {
       r.atomics.volume->store(50);
       r.factor = 4.0f;
       std::vector<float> loud = {0.1f, -0.1f, 0.9f, -0.9f};
       r.memory(loud, true);
       const auto out = r.call(2);
       // The gain is 0.5 * 4 * 0.98 = 1.96. So 0.1 becomes 0.196, while 0.9 would become 1.764 and
       // is held at 1: the clamp comes after the gain.
       const float gain = 50.0f / 100.0f * 4.0f * 0.98f;
       EXPECT_EQ(out, (std::vector<float>{0.1f * gain, -0.1f * gain, 1.0f, -1.0f}));
     }},
};

TEST(RenderClosure, Cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.run(rig);
    // Runs even when an assertion ended the case early, as that only leaves the case's own
    // function.
    preload::forget_promotion();
  }
}

// The window is 42 ms of frames with a floor of 256, the hop half of it, and the reach 10 ms with
// a floor of 32. At 44100 that is 1852.2 cut to 1852, then 926 and 441; at 3000 both floors apply.
TEST(TimeStretcher, LengthsFollowTheRate) {
  struct Lengths {
    std::uint32_t rate;
    std::size_t n, h, s;
  };
  const Lengths table[] = {
      {4000, 256, 128, 40},      {8000, 336, 168, 80},      {44100, 1852, 926, 441},
      {48000, 2016, 1008, 480},  {96000, 4032, 2016, 960},  {192000, 8064, 4032, 1920},
      {3000, 256, 128, 32},
  };
  for (const auto& l : table) {
    const TimeStretcher t(l.rate, 2);
    EXPECT_EQ(t.window(), l.n) << l.rate;
    EXPECT_EQ(t.hop(), l.h) << l.rate;
    EXPECT_EQ(t.reach(), l.s) << l.rate;
  }
}

// Drives one closure through a mix of block sizes, speeds, seeks, pauses, memory mode and
// hand-overs, and counts the allocations made inside the callback alone.
TEST(RenderClosure, TenThousandCallbacksAllocateNothing) {
  constexpr std::uint16_t channels = 6;
  constexpr std::size_t ring = 200000 * channels;
  Rig r(48000, channels, ring);
  // Twenty seconds of source for the memory mode, and a cyclic feed for the ring.
  std::vector<float> track(48000 * 20 * channels);
  for (std::size_t k = 0; k < track.size(); ++k) track[k] = value(k);
  r.shared.memory_buffer->samples = track;
  r.shared.memory_ready->store(true);
  r.shared.promotion_armed->store(true);
  std::vector<float> feed(48000 * channels);
  for (std::size_t k = 0; k < feed.size(); ++k) feed[k] = value(3 * k);
  std::vector<float> out(16384 * channels);

  const std::size_t sizes[] = {64, 100, 256, 441, 1024, 2048, 4096, 8192, 16384};
  const float speeds[] = {1.0f, 0.5f, 0.75f, 1.5f, 2.0f, 3.0f, 1.004f};
  std::size_t allocations = 0;
  std::size_t splices = 0;
  for (std::size_t i = 0; i < 10000; ++i) {
    // Outside the counted call: the decoder's and the commands' work.
    while (r.writer.free_space() >= feed.size()) r.writer.push(feed);
    // The periods 37, 97, 211 and 500 share no common rhythm, so the changes meet in many
    // combinations. Memory mode covers callbacks 500 to 999, 1500 to 1999 and so on.
    if (i % 37 == 0) r.speed = speeds[(i / 37) % std::size(speeds)];
    if (i % 97 == 0) r.seek(i % 2 ? std::int64_t(i) : -1);
    if (i % 500 == 0) r.shared.memory_mode->store((i / 500) % 2 == 1);
    r.atomics.paused->store(i % 211 == 5);
    // Seven and the nine sizes have no common factor, so the index visits each size in turn.
    const std::size_t frames = sizes[(i * 7) % std::size(sizes)];
    // Keeps three of the largest blocks in reserve, as much as speed 3.0 could ask for. Near the
    // end the cursor either jumps to the very end, to bring on a hand-over, or goes back to the
    // start.
    if (r.shared.memory_cursor->load() + out.size() * 3 >= r.shared.memory_buffer->samples.size()) {
      if (i % 3 == 0) {
        // The end of the track with a preloaded next one.
        r.shared.memory_cursor->store(r.shared.memory_buffer->samples.size());
        preload::announce_next("/next/" + std::to_string(i));
        preload::store_ready({"/next/" + std::to_string(i), track, {}, 20.0}, preload::GENERATION.load());
      } else {
        r.shared.memory_cursor->store(0);
      }
    }

    // Read right beside the call, so the strings and track copies made above do not count.
    const std::size_t before = kal::test::allocation_count();
    (*r.render)(std::span<float>(out.data(), frames * channels));
    allocations += kal::test::allocation_count() - before;

    // Taken outside the counted part, where the old samples may be freed.
    if (preload::take_promotion()) ++splices;
  }
  EXPECT_EQ(allocations, 0u);
  // Without a single hand-over the zero above would say nothing about that path.
  EXPECT_GT(splices, 0u);
  preload::announce_next(std::nullopt);
}

}  // namespace KAL_UNITY_ID
}  // namespace
