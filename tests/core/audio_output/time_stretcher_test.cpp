// The stretcher on sines made by sox, beside sox's own tempo effect on the
// same input: the length follows the speed, the pitch stays, and the hops
// join without a step.
#include "core/audio_output/render/time_stretcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using namespace kal::core::audio_output;

constexpr std::uint32_t rate = 44100;
constexpr std::uint16_t channels = 2;
constexpr double tone = 440.0;
constexpr double amplitude = 0.5;

std::vector<std::string> raw_f32() { return {"-t", "raw", "-e", "floating-point", "-b", "32", "-r", "44100", "-c", "2"}; }

std::vector<float> read_f32(const fs::path& file) {
  const std::string bytes = kal::test::read_file(file);
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

void run_sox(std::vector<std::string> argv, const kal::test::TempDir& home) {
  argv.insert(argv.begin(), "/usr/bin/sox");
  const auto r = kal::test::run_process(argv, kal::test::isolated_env(home.path()));
  ASSERT_EQ(r.status, 0) << r.err;
}

// Every frame of the stretched source, as the closure would take it.
std::vector<float> stretch(const std::vector<float>& source, float speed) {
  auto atomics = PlaybackAtomics::create();
  auto shared = DecodeSharedState::create(channels);
  shared.memory_buffer->samples = source;
  shared.memory_mode->store(true);
  shared.memory_ready->store(true);
  SourceReader reader(RingReader<float>(), atomics, shared);
  TimeStretcher stretcher(rate, channels);
  std::vector<float> out;
  std::vector<float> buffer(1024 * channels);
  for (int i = 0; i < 100000; ++i) {
    const std::size_t got = stretcher.fill(buffer, speed, reader);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < buffer.size()) break;
  }
  return out;
}

// The tone's frequency from the rising zero crossings of the left channel
// within [from, to) frames, interpolated between samples.
double frequency(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double first = -1;
  double last = -1;
  std::size_t count = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    const float a = v[(i - 1) * channels];
    const float b = v[i * channels];
    if (a < 0 && b >= 0) {
      const double t = double(i - 1) + double(a) / double(a - b);
      if (count == 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  return double(count - 1) / (last - first) * rate;
}

// The largest change between neighbouring samples of the left channel.
float largest_step(const std::vector<float>& v) {
  float step = 0;
  for (std::size_t i = channels; i < v.size(); i += channels) step = std::max(step, std::fabs(v[i] - v[i - channels]));
  return step;
}

TEST(TimeStretcher, SinesKeepTheirPitchAndFollowTheSpeedBesideSoxTempo) {
  kal::test::TempDir dir;
  const fs::path sine = dir.path() / "sine.f32";
  {
    auto argv = std::vector<std::string>{"-n"};
    for (auto& a : raw_f32()) argv.push_back(a);
    argv.insert(argv.end(), {sine.string(), "synth", "3", "sine", "440", "vol", "0.5"});
    ASSERT_NO_FATAL_FAILURE(run_sox(argv, dir));
  }
  const std::vector<float> source = read_f32(sine);
  const std::size_t frames_in = source.size() / channels;
  ASSERT_EQ(frames_in, 3u * rate);
  ASSERT_NEAR(frequency(source, 0, frames_in), tone, tone * 0.001);

  const TimeStretcher lengths(rate, channels);
  const double n = double(lengths.window());
  const double h = double(lengths.hop());
  const double s = double(lengths.reach());
  // The steepest a sine of this amplitude can change from one sample to the next.
  const float steepest = static_cast<float>(amplitude * 2 * std::numbers::pi * tone / rate);

  for (const float speed : {0.5f, 1.5f, 2.0f, 3.0f}) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    const std::vector<float> ours = stretch(source, speed);
    const double frames_out = double(ours.size() / channels);

    // Input / speed, less the last window and two reaches of input that the
    // stretcher never reaches at the end of a source, plus the first hop.
    EXPECT_NEAR(frames_out, (double(frames_in) - 2 * s - n) / speed + h, h);
    EXPECT_NEAR(frequency(ours, std::size_t(h), std::size_t(frames_out - h)), tone, tone * 0.01);
    EXPECT_LE(largest_step(ours), steepest * 1.05f);

    const fs::path theirs_file = dir.path() / ("tempo-" + std::to_string(speed) + ".f32");
    std::vector<std::string> argv = raw_f32();
    argv.push_back(sine.string());
    for (auto& a : raw_f32()) argv.push_back(a);
    argv.insert(argv.end(), {theirs_file.string(), "tempo", std::to_string(speed)});
    ASSERT_NO_FATAL_FAILURE(run_sox(argv, dir));
    const std::vector<float> theirs = read_f32(theirs_file);
    const double sox_frames = double(theirs.size() / channels);
    EXPECT_NEAR(sox_frames, double(frames_in) / speed, h);
    EXPECT_NEAR(frames_out, sox_frames - (2 * s + n) / speed + h, h);
    const double sox_tone = frequency(theirs, std::size_t(h), std::size_t(sox_frames - h));
    EXPECT_NEAR(frequency(ours, std::size_t(h), std::size_t(frames_out - h)), sox_tone, sox_tone * 0.01);
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
