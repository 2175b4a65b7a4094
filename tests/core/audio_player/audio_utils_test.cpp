// Sample conversion from AVFrames of every format, packed and planar, and the
// channel mixes.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/audio_player/audio_utils.hpp"
#include "platform/ffmpeg/decoder.hpp"

namespace {

using kal::core::audio_player::adapt_channels;
using kal::core::audio_player::append_interleaved;
using kal::core::audio_player::convert_audio_buffer_to_interleaved;

// A two-channel frame of `format` whose channel c holds values[c] (raw
// samples of the format's type), laid out packed or planar as the format is.
template <class T>
kal::platform::ffmpeg::Frame make_frame(AVSampleFormat format, const std::vector<T>& left,
                                        const std::vector<T>& right) {
  kal::platform::ffmpeg::Frame frame;
  // Format, sample count and channel layout have to be set before av_frame_get_buffer, which works
  // out the size of the planes from them.
  frame->format = format;
  frame->nb_samples = static_cast<int>(left.size());
  av_channel_layout_default(&frame->ch_layout, 2);
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  // A planar format has one plane per channel. Both branches expect `left` and `right` of equal
  // length, as nb_samples comes from `left` alone.
  if (av_sample_fmt_is_planar(format)) {
    std::memcpy(frame->extended_data[0], left.data(), left.size() * sizeof(T));
    std::memcpy(frame->extended_data[1], right.data(), right.size() * sizeof(T));
  } else {
    // A packed format has a single plane with the channels alternating: sample 1 goes to out[2] on
    // the left and out[3] on the right.
    auto* out = reinterpret_cast<T*>(frame->extended_data[0]);
    for (std::size_t i = 0; i < left.size(); ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
  }
  return frame;
}

// Converts the same samples as a packed and as a planar frame and expects one result from both.
// want[i] is the float for raw[i], so the two lists must have the same length.
template <class T>
void expect_converted(AVSampleFormat packed, const std::vector<T>& raw, const std::vector<float>& want) {
  // The right channel carries the samples in reverse order.
  const std::vector<T> right(raw.rbegin(), raw.rend());
  std::vector<float> interleaved;
  // With six samples the first pair is want[0], want[5] and the last want[5], want[0]. Channels
  // that differ reveal a swap or a plane read twice.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    interleaved.push_back(want[i]);
    interleaved.push_back(want[raw.size() - 1 - i]);
  }
  for (const AVSampleFormat format : {packed, av_get_planar_sample_fmt(packed)}) {
    SCOPED_TRACE(av_get_sample_fmt_name(format));
    const auto frame = make_frame<T>(format, raw, right);
    const std::vector<float> got = convert_audio_buffer_to_interleaved(*frame.get(), 6);
    ASSERT_EQ(got.size(), interleaved.size());
    // Compared exactly, without a tolerance.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], interleaved[i]) << "sample " << i;
    // The second argument leaves the number of samples alone and sets the room reserved: six
    // stereo samples give 12 floats in a buffer with space for at least 36.
    EXPECT_GE(convert_audio_buffer_to_interleaved(*frame.get(), 6).capacity(), 6 * raw.size());
  }
}

TEST(Conversion, EverySampleFormatPackedAndPlanar) {
  // Unsigned bytes are centred on 128: 0 gives -128/128 = -1, 192 gives 64/128 = 0.5 and 255 gives
  // 127/128 = 0.9921875.
  expect_converted<std::uint8_t>(AV_SAMPLE_FMT_U8, {0, 1, 64, 128, 192, 255},
                                 {-1.0f, -0.9921875f, -0.5f, 0.0f, 0.5f, 0.9921875f});
  // The divisor is 32768, so the lowest value is exactly -1 while the highest stays just under 1.
  expect_converted<std::int16_t>(AV_SAMPLE_FMT_S16, {-32768, -16384, -1, 0, 1, 32767},
                                 {-1.0f, -0.5f, -1.0f / 32768, 0.0f, 1.0f / 32768, 32767.0f / 32768});
  // 24-bit sources arrive shifted into the top of 32 bits.
  expect_converted<std::int32_t>(
      AV_SAMPLE_FMT_S32, {std::numeric_limits<std::int32_t>::min(), -(1 << 30), 8388607 << 8, 256, 0, 2147483647},
      {-1.0f, -0.5f, 8388607.0f / 8388608, 1.0f / 8388608, 0.0f, 1.0f});
  // Divided by 2^63: 2^62 gives 0.5 and -(2^40) gives -(2^-23).
  expect_converted<std::int64_t>(AV_SAMPLE_FMT_S64,
                                 {std::numeric_limits<std::int64_t>::min(), std::int64_t{1} << 62, 0, -(std::int64_t{1} << 40)},
                                 {-1.0f, 0.5f, 0.0f, -std::ldexp(1.0f, -23)});
  // Floats pass through unchanged, even outside -1 to 1: 2.0 is not clamped.
  expect_converted<float>(AV_SAMPLE_FMT_FLT, {-1.5f, -1.0f, 0.25f, 1.0f, 2.0f}, {-1.5f, -1.0f, 0.25f, 1.0f, 2.0f});
  // Doubles are rounded to the nearest float and not clamped either.
  expect_converted<double>(AV_SAMPLE_FMT_DBL, {-1.0, 0.1, 1.0 / 3, 1.25},
                           {-1.0f, 0.1f, static_cast<float>(1.0 / 3), 1.25f});
}

TEST(Conversion, AppendsAndIgnoresUnknownFormats) {
  const auto frame = make_frame<std::int16_t>(AV_SAMPLE_FMT_S16, {16384}, {-16384});
  // The value already there must survive: the frame's 16384/32768 = 0.5 and its negative go behind
  // it.
  std::vector<float> out = {9.0f};
  append_interleaved(*frame.get(), out);
  EXPECT_EQ(out, (std::vector<float>{9.0f, 0.5f, -0.5f}));
  kal::platform::ffmpeg::Frame empty;
  EXPECT_TRUE(convert_audio_buffer_to_interleaved(*empty.get(), 2).empty());
}

// Sizes the output for whole frames only: 7 samples of 2 channels make 7 / 2 = 3 frames, so 6
// samples for 2 output channels. `from` must not be 0.
std::vector<float> adapt(const std::vector<float>& in, std::size_t from, std::size_t to) {
  std::vector<float> out((in.size() / from) * to, 7.0f);  // not zero: every sample must be written
  adapt_channels(in, from, out, to);
  return out;
}

TEST(AdaptChannels, MixesAndCopies) {
  const float up6 = 0.97f, up8 = 0.95f;
  // The expected value of a channel derived in an upmix: 0.5 at a gain of 0.97 gives 0.485, less a
  // 0.0025 part of itself, 0.4837875. It is written as a sum because the comparison is exact and y
  // * 0.9975f could round differently.
  auto stored = [](float raw, float gain) {
    const float y = raw * gain;
    return y + (-0.0025f * y);
  };
  struct Case {
    std::vector<float> in;
    std::size_t from, to;
    std::vector<float> want;
  };
  const std::vector<Case> cases = {
      {{0.5f, -0.25f}, 1, 2, {0.5f, 0.5f, -0.25f, -0.25f}},
      {{0.3f, 0.9f, -0.4f, 0.1f}, 2, 1, {0.3f, -0.4f}},  // stereo to mono keeps the left
      {{0.5f}, 1, 6, {0.5f, 0, 0, 0, 0, 0}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 8, 2, {1, 2}},
      {{1, 2, 3}, 3, 3, {1, 2, 3}},
      {{1, 2, 3, 4}, 4, 6, {1, 2, 3, 4, 0, 0}},
      {{1, 1, 1, 1, 1}, 5, 2, {0.5f * (1 + 0.707f + 0.707f), 0.5f * (1 + 0.707f + 0.707f)}},
      {{1, 1, 1, 1, 1, 1}, 6, 2,
       {0.5f * (1 + 0.707f + 0.707f + 0.5f), 0.5f * (1 + 0.707f + 0.707f + 0.5f)}},
      {{1, 0, 0.5f}, 3, 2, {0.707f * (1 + 0.707f * 0.5f), 0.707f * (0 + 0.707f * 0.5f)}},
      {{1, 0, 0.5f, 0.25f}, 4, 2, {0.707f * (1 + 0.707f * 0.5f), 0.707f * (0 + 0.707f * 0.25f)}},
      {{1, 1}, 2, 6,
       {0.48f, 0.48f, stored(0.5f, up6), stored(0.24f, up6), stored(0.2f, up6), stored(0.2f, up6)}},
      {{1, 0}, 2, 8,
       {0.48f, 0, stored(0.25f, up8), stored(0.12f, up8), stored(0.25f, up8), stored(-0.05f, up8),
        stored(0.2f, up8), stored(0, up8)}},
      {{1, 2, 3, 4, 5, 6, 7}, 2, 2, {1, 2, 3, 4, 5, 6}},  // 7 samples: 3 frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    // Vectors of floats compare exactly, so the table spells its values out as float expressions
    // instead of rounded decimals.
    EXPECT_EQ(adapt(c.in, c.from, c.to), c.want);
  }
  // The documented values: (1.207, 1.207) and (1.457, 1.457), not limited.
  EXPECT_NEAR(adapt({1, 1, 1, 1, 1}, 5, 2)[0], 1.207f, 1e-6f);
  // Index 1 is the right channel; the line above looked at the left one.
  EXPECT_NEAR(adapt({1, 1, 1, 1, 1, 1}, 6, 2)[1], 1.457f, 1e-6f);
  EXPECT_NEAR(adapt({1, 1}, 2, 6)[2], 0.5f * 0.97f * 0.9975f, 1e-7f);
}

TEST(AdaptChannels, ShorterThanOneFrameWritesNothing) {
  // The filler shows whether anything was written: all six values must still be 7 afterwards.
  std::vector<float> out(6, 7.0f);
  // Two samples of a three-channel stream make 2 / 3 = 0 frames.
  adapt_channels(std::vector<float>{1, 2}, 3, out, 2);
  EXPECT_EQ(out, std::vector<float>(6, 7.0f));
  // An empty input is zero frames as well, whatever the channel count.
  adapt_channels(std::vector<float>{}, 1, out, 2);
  EXPECT_EQ(out, std::vector<float>(6, 7.0f));
}

}  // namespace
