// The resampler: chunk sizes, exact stream lengths, reset, and its output
// beside FFmpeg's soxr resampling of the same input.
#include "core/audio_resampler/resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using kal::core::audio_quality::AudioQualityProfile;
using kal::core::audio_resampler::ChunkPlan;
using kal::core::audio_resampler::Resampler;
using kal::platform::soxr::Recipe;
namespace rs = kal::core::audio_resampler;

// The result has two layers: the outer one carries an error, and the inner one is empty when the
// rates are equal and there is nothing to convert. Callers must therefore pass two different
// rates.
Resampler make(std::uint32_t in, std::uint32_t out, std::size_t channels, AudioQualityProfile profile) {
  auto made = Resampler::maybe_new_with_profile(in, out, channels, profile);
  if (!made) ADD_FAILURE() << made.error();
  if (!*made) ADD_FAILURE() << "no resampler for " << in << " → " << out;
  return std::move(**made);
}

// A deterministic stereo-or-more test signal: two tones and a little noise per channel.
std::vector<float> signal(std::size_t frames, std::size_t channels, std::uint32_t rate, unsigned seed = 1) {
  std::vector<float> s(frames * channels);
  // A linear congruential generator on wrapping 32-bit arithmetic, so a given seed yields the same
  // noise on every run.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels; ++c) {
      // Advances once per sample, not per frame, so the channels get different noise.
      x = x * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / rate;
      // The top 24 bits of x become a value from 0 to 1, shifted and scaled to ±0.025. With the
      // tones the sum stays within ±0.625, clear of full scale.
      s[i * channels + c] = static_cast<float>(0.4 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t) +
                                               0.2 * std::sin(2 * M_PI * 7000.0 * t) +
                                               0.05 * (static_cast<double>(x >> 8) / (1 << 24) - 0.5));
    }
  return s;
}

// Feeds `input` in blocks of `block` frames, then finishes; all output in order.
std::vector<float> run(Resampler& r, const std::vector<float>& input, std::size_t block) {
  std::vector<float> out;
  // Counted in samples but a whole number of frames, so a block never splits a frame.
  const std::size_t step = block * r.channels();
  for (std::size_t at = 0; at < input.size(); at += step) {
    const std::size_t n = std::min(step, input.size() - at);
    auto part = r.process_interleaved(std::span<const float>(input).subspan(at, n));
    out.insert(out.end(), part.begin(), part.end());
  }
  // Input short of a whole chunk and the filter's tail come out only here; without it the output
  // would be too short.
  auto tail = r.finish();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Checks the plan function and also that a resampler built for the same profile and rate really
// adopts that plan.
TEST(Resampler, ChunkPlanTable) {
  using P = AudioQualityProfile;
  struct Case {
    P profile;
    std::uint32_t rate;
    ChunkPlan plan;
  };
  // The plan follows the output rate, and the rows sit on both sides of its steps. The chunk
  // doubles just above 48000 and again just above 96000, while the sub-chunks of High and Medium
  // double at 96000 itself. So High has {8192, 4} at 95999, {8192, 8} at 96000 and {16384, 8} at
  // 96001.
  const Case cases[] = {
      {P::High, 44100, {4096, 4}},      {P::High, 48000, {4096, 4}},     {P::High, 48001, {8192, 4}},
      {P::High, 95999, {8192, 4}},      {P::High, 96000, {8192, 8}},     {P::High, 96001, {16384, 8}},
      {P::High, 192000, {16384, 8}},    {P::Medium, 48000, {8192, 2}},   {P::Medium, 88200, {16384, 2}},
      {P::Medium, 96000, {16384, 4}},   {P::Medium, 192000, {32768, 4}}, {P::Low, 44100, {16384, 2}},
      {P::Low, 88200, {32768, 2}},      {P::Low, 96000, {32768, 2}},     {P::Low, 384000, {65536, 2}},
      {P::Minimal, 48000, {16384, 1}},  {P::Minimal, 95999, {32768, 1}}, {P::Minimal, 96000, {32768, 1}},
      {P::Minimal, 192000, {65536, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rs::chunk_plan(c.profile, c.rate), c.plan)
        << kal::core::audio_quality::debug_name(c.profile) << " " << c.rate;
    // The input rate must differ from the output rate, or no resampler would be made.
    const std::uint32_t in = c.rate == 44100 ? 48000 : 44100;
    Resampler r = make(in, c.rate, 2, c.profile);
    EXPECT_EQ(r.chunk_frames(), c.plan.chunk_frames);
    EXPECT_EQ(r.sub_chunks(), c.plan.sub_chunks);
  }
  // The names are one step apart: profile High uses the recipe very_high, and so on down to
  // Minimal, which uses low.
  EXPECT_EQ(rs::recipe_of(P::High), Recipe::very_high);
  EXPECT_EQ(rs::recipe_of(P::Medium), Recipe::high);
  EXPECT_EQ(rs::recipe_of(P::Low), Recipe::medium);
  EXPECT_EQ(rs::recipe_of(P::Minimal), Recipe::low);
}

// Equal rates are a success without a resampler, while a zero rate or channel count is an error.
TEST(Resampler, CreationOutcomes) {
  auto same = Resampler::maybe_new_with_profile(48000, 48000, 2, AudioQualityProfile::High);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  for (auto [in, out, channels] : {std::tuple{0u, 48000u, 2u}, {44100u, 0u, 2u}, {44100u, 48000u, 0u}}) {
    auto bad = Resampler::maybe_new_with_profile(in, out, channels, AudioQualityProfile::High);
    ASSERT_FALSE(bad) << in << " " << out << " " << channels;
    EXPECT_TRUE(bad.error().starts_with("Erreur resampler: ")) << bad.error();
  }
}

TEST(Resampler, ShortBlockYieldsNothingButCounts) {
  // This profile and output rate give chunks of 4096 frames, the number that the rest of the test
  // counts towards.
  Resampler r = make(44100, 48000, 2, AudioQualityProfile::High);
  const auto in = signal(1000, 2, 44100);
  EXPECT_TRUE(r.process_interleaved(in).empty());
  EXPECT_EQ(r.frames_in(), 1000u);
  EXPECT_EQ(r.frames_out(), 0u);
  // A trailing partial frame is not counted.
  std::vector<float> odd(7, 0.1f);
  EXPECT_TRUE(r.process_interleaved(odd).empty());
  // 7 stereo samples are 3 whole frames and one sample over, so 1000 + 3.
  EXPECT_EQ(r.frames_in(), 1003u);
  // The first whole chunk brings output.
  std::vector<float> rest((4096 - 1003) * 2, 0.0f);
  EXPECT_FALSE(r.process_interleaved(rest).empty());
  // Only more than zero is asked, since the filter may hold back part of the first chunk until
  // later input or finish.
  EXPECT_GT(r.frames_out(), 0u);
  // Never fed: nothing at the end.
  Resampler fresh = make(44100, 48000, 2, AudioQualityProfile::High);
  EXPECT_TRUE(fresh.finish().empty());
}

// Over a whole stream the length must be the exact ratio, rounded to the nearest frame, whatever
// the chunk size and however the input was cut.
TEST(Resampler, ExactLengthAfterFinish) {
  struct Pair {
    std::uint32_t in, out;
    AudioQualityProfile profile;
    std::size_t channels;
  };
  const Pair pairs[] = {
      {44100, 48000, AudioQualityProfile::High, 2},
      {44100, 96000, AudioQualityProfile::Medium, 2},
      {96000, 44100, AudioQualityProfile::Low, 1},
      {192000, 48000, AudioQualityProfile::Minimal, 6},
  };
  for (const Pair& p : pairs) {
    const std::size_t chunk = rs::chunk_plan(p.profile, p.out).chunk_frames;
    // Covers no input, a single frame, both sides of the first chunk boundary, and ten chunks with
    // 7 frames left over.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, 10 * chunk + 7}) {
      Resampler r = make(p.in, p.out, p.channels, p.profile);
      // Chunk sizes are powers of two, so blocks of 3001 frames never line up with them and chunks
      // have to be gathered across calls.
      const auto out = run(r, signal(n, p.channels, p.in), 3001);
      // For 44100 to 48000 and 40967 frames this is 44589.93, so 44590 frames. One frame from
      // 96000 to 44100 is 0.46, so nothing at all is expected there.
      const auto expected = static_cast<std::size_t>(std::llround(static_cast<double>(n) * p.out / p.in));
      EXPECT_EQ(out.size(), expected * p.channels) << p.in << " → " << p.out << ", N = " << n;
      // The counters are in frames, whereas out.size() is in samples.
      EXPECT_EQ(r.frames_out(), expected);
      EXPECT_EQ(r.frames_in(), n);
    }
  }
}

TEST(Resampler, ChannelsStayApart) {
  // Six channels, each a constant of its own, fed in blocks that split chunks
  // anywhere: away from the edges every output channel holds its constant.
  const std::size_t channels = 6, frames = 100000;
  std::vector<float> in(frames * channels);
  // Channel c holds 0.1 × (c + 1), from 0.1 to 0.6. Neighbours differ by 0.1, a hundred times the
  // tolerance below, so swapped channels can't pass.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.1f * static_cast<float>(i % channels + 1);
  Resampler r = make(96000, 44100, channels, AudioQualityProfile::Medium);
  const auto out = run(r, in, 777);
  ASSERT_EQ(out.size() % channels, 0u);
  const std::size_t out_frames = out.size() / channels;
  // Leaves out 2000 frames at both ends, where the filter reacts to the jump between silence and
  // the constant, and samples the rest every 997 frames.
  for (std::size_t f = 2000; f + 2000 < out_frames; f += 997)
    for (std::size_t c = 0; c < channels; ++c)
      EXPECT_NEAR(out[f * channels + c], 0.1f * static_cast<float>(c + 1), 1e-3)
          << "frame " << f << " channel " << c;
}

// After a reset, nothing of the earlier stream may remain, neither in the filter nor in the
// pending input.
TEST(Resampler, ResetMatchesFreshResampler) {
  for (AudioQualityProfile profile : {AudioQualityProfile::High, AudioQualityProfile::Minimal}) {
    // Different seeds give the two streams different noise, so remains of the first would show in
    // the second.
    const auto first = signal(50000, 2, 44100, 7);
    const auto second = signal(30000, 2, 44100, 9);
    Resampler used = make(44100, 48000, 2, profile);
    (void)used.process_interleaved(first);
    (void)used.process_interleaved(std::span<const float>(first).first(2 * 123));  // leaves input pending
    // 50000 frames are a whole number of chunks plus 848 under both profiles, so with the 123
    // added, 971 frames are waiting to be dropped here.
    used.reset();
    EXPECT_EQ(used.frames_in(), 0u);
    EXPECT_EQ(used.frames_out(), 0u);
    Resampler fresh = make(44100, 48000, 2, profile);
    const auto a = run(used, second, 4410);
    const auto b = run(fresh, second, 4410);
    // Must stop the test on a mismatch, since memcmp below reads a.size() samples from both.
    ASSERT_EQ(a.size(), b.size());
    // Compares bits, which is stricter than comparing floats: 0.0 and -0.0 would differ.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
        << kal::core::audio_quality::debug_name(profile);
  }
}

TEST(Resampler, ImpulseComesOutAligned) {
  // No delay to drop: an impulse at input frame 1000 peaks at round(1000 × 48000 ÷ 44100).
  std::vector<float> in(20000, 0.0f);
  in[1000] = 1.0f;
  Resampler r = make(44100, 48000, 1, AudioQualityProfile::High);
  const auto out = run(r, in, 20000);
  // 20000 × 48000 ÷ 44100 = 21768.7, rounded to 21769.
  ASSERT_EQ(out.size(), 21769u);
  // Compares magnitudes, because the filter's response swings below zero as well.
  const auto peak =
      std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
  EXPECT_EQ(peak - out.begin(), 1088);
}

// Takes the bytes in the machine's own order, which fits the f32le files only on a little-endian
// machine. A file that can't be opened gives an empty vector, so callers check the size.
std::vector<float> read_f32(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> s(bytes.size() / sizeof(float));
  std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
  return s;
}

// Needs sox and an ffmpeg built with libsoxr at the paths below.
TEST(Resampler, MatchesFfmpegSoxr) {
  kal::test::TempDir dir;
  const auto env = kal::test::isolated_env(dir.path());
  // 3 s of white noise (left) and a tone (right), made by sox as raw 32-bit float.
  const fs::path input = dir.path() / "in.f32";
  // The noise needn't be the same from run to run, because both resamplers read this one file. -D
  // turns off dither.
  auto made = kal::test::run_process({"/usr/bin/sox",
                                      "-D",
                                      "-n",
                                      "-r",
                                      "44100",
                                      "-c",
                                      "2",
                                      "-b",
                                      "32",
                                      "-e",
                                      "floating-point",
                                      "-t",
                                      "raw",
                                      input.string(),
                                      "synth",
                                      "3",
                                      "whitenoise",
                                      "sine",
                                      "1000",
                                      "vol",
                                      "0.4"},
                                     env);
  ASSERT_EQ(made.status, 0) << made.err;
  const auto source = read_f32(input);
  ASSERT_EQ(source.size(), 3u * 44100 * 2);
  struct Case {
    AudioQualityProfile profile;
    const char* precision;
    std::uint32_t out_rate;
  };
  // The precision is soxr's bit count for the recipe behind the profile: 28 for very_high and 20
  // for high. If recipe_of changes, these strings must follow.
  const Case cases[] = {
      {AudioQualityProfile::High, "28", 48000},
      {AudioQualityProfile::High, "28", 96000},
      {AudioQualityProfile::Medium, "20", 48000},
      {AudioQualityProfile::Medium, "20", 32000},
  };
  for (const Case& c : cases) {
    const std::string rate = std::to_string(c.out_rate);
    // Rate and precision together make the name unique, so no case meets the output file of
    // another.
    const fs::path output = dir.path() / ("out-" + rate + "-" + c.precision + ".f32");
    auto ff = kal::test::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "f32le", "-ar", "44100", "-ac", "2", "-i",
         input.string(), "-af", "aresample=" + rate + ":resampler=soxr:precision=" + c.precision, "-f",
         "f32le", "-c:a", "pcm_f32le", output.string()},
        env);
    ASSERT_EQ(ff.status, 0) << ff.err;
    const auto reference = read_f32(output);
    Resampler r = make(44100, c.out_rate, 2, c.profile);
    const auto ours = run(r, source, 4410);
    // Must hold before the loop, which indexes both vectors by the length of the first.
    ASSERT_EQ(ours.size(), reference.size()) << rate << " precision " << c.precision;
    // Keeping only the largest deviation gives one failure per case, with its size, instead of one
    // for each differing sample.
    float worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - reference[i]));
    // The same libsoxr with the same recipe on the same machine: bit for bit.
    EXPECT_EQ(worst, 0.0f) << rate << " precision " << c.precision;
  }
}

}  // namespace
