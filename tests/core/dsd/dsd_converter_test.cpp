// The DSD-to-PCM converter: its plans and refusals, the countdown across
// blocks, the parallel channels, every profile against a direct FIR in double
// precision over the same windowed sinc, and the vector kernel against plain
// table loops over real DSD, cut into blocks of every kind of length.
#include "core/dsd/dsd_converter.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>

#include "core/dsd/dsd_container.hpp"
#include "support/dsd_modulator.hpp"
#include "support/dsd_writer.hpp"

namespace {

using kal::core::audio_quality::AudioQualityProfile;
using kal::core::dsd::ConversionPlan;
using kal::core::dsd::DsdBlocks;
using kal::core::dsd::DsdToPcmConverter;
using kal::core::dsd::plan_for;

constexpr AudioQualityProfile all_profiles[] = {AudioQualityProfile::High, AudioQualityProfile::Medium,
                                                AudioQualityProfile::Low, AudioQualityProfile::Minimal};

DsdToPcmConverter make(std::uint32_t dsd, std::uint32_t pcm, std::uint8_t channels, std::uint32_t taps) {
  auto made = DsdToPcmConverter::create(dsd, pcm, channels, taps);
  EXPECT_TRUE(made) << made.error().text();
  return std::move(*made);
}

// The filter read bit by bit, oldest first: output m ends at input byte
// (m + 1) × D / 8, the history before the input being idle bytes.
std::vector<double> direct_fir(const std::vector<float>& h, std::size_t bytes_per_sample,
                               const std::vector<std::uint8_t>& input) {
  const std::size_t n = h.size() / 8;
  std::vector<std::uint8_t> stream(n, DsdToPcmConverter::idle_byte);
  stream.insert(stream.end(), input.begin(), input.end());
  std::vector<double> out;
  for (std::size_t end = n + bytes_per_sample; end <= stream.size(); end += bytes_per_sample) {
    double y = 0.0;
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t i = 0; i < 8; ++i)
        y += static_cast<double>(h[8 * k + i]) * ((stream[end - n + k] >> i & 1) ? 1.0 : -1.0);
    out.push_back(y);
  }
  return out;
}

// The table read one window at a time, oldest byte first, in one float:
// the plain loop the vector kernel must reproduce bit for bit. `bound` gets,
// per output, n × ε × the sum of the entries' magnitudes, which bounds the
// difference of any other order of the same additions.
std::vector<float> table_loop(const std::vector<float>& table, std::size_t n, std::size_t bytes_per_sample,
                              const std::vector<std::uint8_t>& input, std::vector<double>* bound = nullptr) {
  std::vector<std::uint8_t> stream(n, DsdToPcmConverter::idle_byte);
  stream.insert(stream.end(), input.begin(), input.end());
  std::vector<float> out;
  for (std::size_t end = n + bytes_per_sample; end <= stream.size(); end += bytes_per_sample) {
    float sum = 0.0f;
    double magnitude = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const float entry = table[stream[end - n + j] * n + j];
      sum += entry;
      magnitude += std::fabs(entry);
    }
    out.push_back(sum);
    if (bound) bound->push_back(static_cast<double>(n) * std::numeric_limits<float>::epsilon() * magnitude);
  }
  return out;
}

// The converter's earlier kernel: a ring of 2n bytes and four running sums.
std::vector<float> four_sum_kernel(const std::vector<float>& table, std::size_t n,
                                   std::size_t bytes_per_sample, const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> history(2 * n, DsdToPcmConverter::idle_byte);
  std::size_t w = 0, countdown = bytes_per_sample;
  const std::size_t n4 = n & ~std::size_t{3};
  std::vector<float> out;
  for (const std::uint8_t byte : input) {
    history[w] = byte;
    history[w + n] = byte;
    w = w + 1 == n ? 0 : w + 1;
    if (--countdown != 0) continue;
    countdown = bytes_per_sample;
    const std::uint8_t* window = history.data() + w;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    std::size_t j = 0;
    for (; j < n4; j += 4) {
      s0 += table[window[j] * n + j];
      s1 += table[window[j + 1] * n + j + 1];
      s2 += table[window[j + 2] * n + j + 2];
      s3 += table[window[j + 3] * n + j + 3];
    }
    for (; j < n; ++j) s0 += table[window[j] * n + j];
    out.push_back((s0 + s1) + (s2 + s3));
  }
  return out;
}

// `input` through a one-channel converter in blocks of the given lengths,
// taken in turn.
std::vector<float> convert_in_blocks(DsdToPcmConverter& converter, const std::vector<std::uint8_t>& input,
                                     const std::vector<std::size_t>& lengths) {
  std::vector<float> out;
  for (std::size_t at = 0, i = 0; at < input.size(); ++i) {
    const std::size_t take = std::min(lengths[i % lengths.size()], input.size() - at);
    const auto part =
        converter.process_blocks({std::vector<std::uint8_t>(input.begin() + at, input.begin() + at + take)});
    out.insert(out.end(), part[0].begin(), part[0].end());
    at += take;
  }
  return out;
}

void expect_like_the_loops(const DsdToPcmConverter& converter, const std::vector<std::uint8_t>& input,
                           const std::vector<float>& ours, const std::string& what) {
  const std::size_t n = converter.taps() / 8, q = converter.decimation() / 8;
  std::vector<double> bound;
  const auto plain = table_loop(converter.table(), n, q, input, &bound);
  const auto earlier = four_sum_kernel(converter.table(), n, q, input);
  ASSERT_EQ(ours.size(), plain.size()) << what;
  ASSERT_EQ(earlier.size(), plain.size()) << what;
  EXPECT_EQ(ours, plain) << what;
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < ours.size(); ++i)
    if (std::fabs(static_cast<double>(ours[i]) - earlier[i]) > bound[i]) ++beyond;
  EXPECT_EQ(beyond, 0u) << what;
}

TEST(DsdConverterTest, PlansFollowTheProfileAndTheRateFamily) {
  struct Case {
    std::uint32_t dsd;
    AudioQualityProfile profile;
    ConversionPlan plan;
    std::uint32_t decimation;
  } cases[] = {
      {2822400, AudioQualityProfile::High, {88200, 2048}, 32},   {2822400, AudioQualityProfile::Medium, {88200, 1024}, 32},
      {2822400, AudioQualityProfile::Low, {44100, 512}, 64},     {2822400, AudioQualityProfile::Minimal, {44100, 256}, 64},
      {5644800, AudioQualityProfile::High, {88200, 2048}, 64},   {11289600, AudioQualityProfile::Low, {44100, 512}, 256},
      {3072000, AudioQualityProfile::High, {96000, 2048}, 32},   {3072000, AudioQualityProfile::Low, {48000, 512}, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_for(c.dsd, c.profile), c.plan) << c.dsd;
    auto converter = make(c.dsd, c.plan.pcm_rate, 2, c.plan.taps);
    EXPECT_EQ(converter.decimation(), c.decimation);
    EXPECT_EQ(converter.table().size(), 256u * c.plan.taps / 8);
  }
}

TEST(DsdConverterTest, RefusesRatesChannelsAndTapsItCannotUse) {
  struct Case {
    std::uint32_t dsd, pcm;
    std::uint8_t channels;
    std::uint32_t taps;
    std::string text;
  } cases[] = {
      {2822400, 88200, 0, 2048, "Invalid decoder config: target_pcm_rate and channels must be > 0"},
      {2822400, 0, 2, 2048, "Invalid decoder config: target_pcm_rate and channels must be > 0"},
      {3000000, 96000, 2, 2048,
       "Invalid decoder config: dsd_rate (3000000) must be an integer multiple of target_pcm_rate (96000)"},
      {44100, 88200, 2, 2048,
       "Invalid decoder config: dsd_rate (44100) must be an integer multiple of target_pcm_rate (88200)"},
      {529200, 88200, 2, 2048, "Invalid decoder config: decimation (6) must be a multiple of 8 (was 529200 / 88200)"},
      {2822400, 88200, 2, 100, "Invalid decoder config: taps (100) must be a positive multiple of 8"},
  };
  for (const Case& c : cases) {
    auto made = DsdToPcmConverter::create(c.dsd, c.pcm, c.channels, c.taps);
    ASSERT_FALSE(made) << c.text;
    EXPECT_EQ(made.error().kind(), kal::core::dsd::DecodeError::Kind::InvalidConfig);
    EXPECT_EQ(made.error().text(), c.text);
  }
}

TEST(DsdConverterTest, OutputFallsEveryDecimationAcrossBlocks) {
  auto converter = make(2822400, 88200, 1, 2048);
  EXPECT_EQ(converter.process_blocks({std::vector<std::uint8_t>(4096, 0x69)})[0].size(), 1024u);
  converter.reset();
  EXPECT_EQ(converter.process_blocks({std::vector<std::uint8_t>(6, 0x69)})[0].size(), 1u);
  EXPECT_EQ(converter.process_blocks({std::vector<std::uint8_t>(2, 0x69)})[0].size(), 1u);
  EXPECT_EQ(converter.process_blocks({std::vector<std::uint8_t>(3, 0x69)})[0].size(), 0u);
  EXPECT_EQ(converter.process_blocks({{}})[0].size(), 0u);
}

TEST(DsdConverterTest, IdleIsSilenceAndAllOnesFullScale) {
  auto converter = make(2822400, 88200, 2, 2048);
  const auto out = converter.process_blocks({std::vector<std::uint8_t>(4096, 0x69), std::vector<std::uint8_t>(4096, 0xFF)});
  for (const float s : out[0]) EXPECT_NEAR(s, 0.0f, 1e-3f);
  EXPECT_NEAR(out[1].back(), 1.0f, 1e-5f);
  converter.reset();
  const auto zeros = converter.process_blocks({std::vector<std::uint8_t>(4096, 0x00), std::vector<std::uint8_t>(4096, 0x69)});
  EXPECT_NEAR(zeros[0].back(), -1.0f, 1e-5f);
  EXPECT_EQ(DsdToPcmConverter::interleave({{1, 2}, {3, 4}}), (std::vector<float>{1, 3, 2, 4}));
}

// Six channels run as parallel tasks give what each channel gives alone.
TEST(DsdConverterTest, SixChannelsMatchSequentialFiltering) {
  std::mt19937 gen(5);
  DsdBlocks first(6, std::vector<std::uint8_t>(3001)), second(6, std::vector<std::uint8_t>(1999));
  for (auto* blocks : {&first, &second})
    for (auto& block : *blocks)
      for (auto& b : block) b = static_cast<std::uint8_t>(gen());
  auto six = make(2822400, 88200, 6, 1024);
  const auto a = six.process_blocks(first), b = six.process_blocks(second);
  for (std::size_t c = 0; c < 6; ++c) {
    auto one = make(2822400, 88200, 1, 1024);
    EXPECT_EQ(one.process_blocks({first[c]})[0], a[c]) << c;
    EXPECT_EQ(one.process_blocks({second[c]})[0], b[c]) << c;
  }
}

// Every profile at DSD64, 128 and 256 stays within 1e-5 of the direct FIR.
TEST(DsdConverterTest, MatchesTheDirectFirForEveryProfileAndRate) {
  double largest = 0.0;
  for (const std::uint32_t rate : {2822400u, 5644800u, 11289600u}) {
    const auto input = kal::test::dsd_sines(rate, 0.02, {1000.0}, 0.5)[0];
    for (const AudioQualityProfile profile : all_profiles) {
      const ConversionPlan plan = plan_for(rate, profile);
      auto converter = make(rate, plan.pcm_rate, 1, plan.taps);
      std::vector<float> ours;
      for (std::size_t at = 0; at < input.size(); at += 1000) {
        const std::vector<std::uint8_t> block(input.begin() + at, input.begin() + std::min(at + 1000, input.size()));
        const auto out = converter.process_blocks({block})[0];
        ours.insert(ours.end(), out.begin(), out.end());
      }
      const auto expected =
          direct_fir(kal::core::dsd::design_filter(plan.taps, converter.decimation()), converter.decimation() / 8, input);
      ASSERT_EQ(ours.size(), expected.size());
      double worst = 0.0;
      for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - expected[i]));
      EXPECT_LT(worst, 1e-5) << rate << " " << static_cast<int>(profile);
      largest = std::max(largest, worst);
    }
  }
  std::printf("largest difference from the direct FIR: %.3g\n", largest);
}

// The vector kernel gives exactly the plain table loop, and the earlier
// four-sum kernel within reordering bounds, on modulated sines: every
// profile at three rates and the 48 kHz family, decimations the kernel has
// no special case for (8 and 96), windows shorter than the decimation and
// tap counts that are no multiple of it, in blocks of 1 byte up to a DSF
// block, in lengths that straddle the countdown.
TEST(DsdConverterTest, KernelEqualsThePlainTableLoop) {
  struct Case {
    std::uint32_t dsd, pcm, taps;
  } cases[] = {
      {2822400, 88200, 2048},  {2822400, 88200, 1024},  {2822400, 44100, 512},  {2822400, 44100, 256},
      {5644800, 88200, 2048},  {5644800, 88200, 1024},  {5644800, 44100, 512},  {5644800, 44100, 256},
      {11289600, 88200, 2048}, {11289600, 88200, 1024}, {11289600, 44100, 512}, {11289600, 44100, 256},
      {3072000, 96000, 2048},  {3072000, 48000, 512},   {352800, 44100, 256},   {4233600, 44100, 512},
      {2822400, 88200, 2056},  {11289600, 44100, 64},   {2822400, 88200, 8},
  };
  const std::vector<std::vector<std::size_t>> cuts = {{4096}, {1}, {3, 1000, 7, 2, 4096}, {5, 6, 2}};
  for (const Case& c : cases) {
    const auto input = kal::test::dsd_sines(c.dsd, 0.02, {997.0}, 0.5)[0];
    for (const auto& lengths : cuts) {
      auto converter = make(c.dsd, c.pcm, 1, c.taps);
      const auto ours = convert_in_blocks(converter, input, lengths);
      expect_like_the_loops(converter, input, ours,
                            std::to_string(c.dsd) + " → " + std::to_string(c.pcm) + ", " +
                                std::to_string(c.taps) + " taps, blocks from " + std::to_string(lengths[0]));
      if (HasFailure()) return;
    }
  }
}

// A stereo DSF file read by the container reader and converted channel by
// channel (High at DSD64), then again after a reset: the plain loop's output
// each time.
TEST(DsdConverterTest, DsfFileThroughTheReaderEqualsThePlainTableLoop) {
  const auto file =
      std::filesystem::temp_directory_path() / ("kal-dsd-converter-" + std::to_string(getpid()) + ".dsf");
  kal::test::write_bytes(
      file, kal::test::make_dsf_of(kal::test::dsd_sines(2822400, 0.1, {1000.0, 3000.0}, 0.5), 2822400));
  auto reader = kal::core::dsd::open_container(file);
  ASSERT_TRUE(reader) << reader.error().text();
  std::vector<std::vector<std::uint8_t>> read(2);
  auto converter = make(2822400, 88200, 2, 2048);
  std::vector<std::vector<float>> ours(2);
  for (;;) {
    auto blocks = (*reader)->read_next_blocks();
    ASSERT_TRUE(blocks) << blocks.error().text();
    if (!*blocks) break;
    const auto out = converter.process_blocks(**blocks);
    for (std::size_t c = 0; c < 2; ++c) {
      read[c].insert(read[c].end(), (**blocks)[c].begin(), (**blocks)[c].end());
      ours[c].insert(ours[c].end(), out[c].begin(), out[c].end());
    }
  }
  std::filesystem::remove(file);
  ASSERT_GT(read[0].size(), 30000u);
  for (std::size_t c = 0; c < 2; ++c)
    expect_like_the_loops(converter, read[c], ours[c], "channel " + std::to_string(c));
  converter.reset();
  const auto again = converter.process_blocks({read[0], read[1]});
  EXPECT_EQ(again[0], ours[0]);
  EXPECT_EQ(again[1], ours[1]);
}

}  // namespace
