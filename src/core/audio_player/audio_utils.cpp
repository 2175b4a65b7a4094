/*
 * Turns decoded FFmpeg frames into interleaved float samples, fits interleaved samples to another
 * channel count, and takes the extension from a path. append_interleaved() picks a converter by
 * sample format, pairing one scaling type with either the packed or the planar loop.
 * adapt_channels() sees only plain samples, so its caller must pass both channel counts. Nothing
 * here keeps state between calls.
 */
#include "core/audio_player/audio_utils.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/text/utf8.hpp"

namespace kal::core::audio_player {

namespace {

// The scalings of FFmpeg's own converter, so that our samples equal what
// libswresample gives for the same frame.
struct FromU8 {
  // Unsigned samples are centred on 128: 0 gives -1.0, 128 gives 0 and 255 gives 0.9921875.
  static float at(std::uint8_t s) { return static_cast<float>(static_cast<int>(s) - 0x80) * (1.0f / 128); }
};
struct FromS16 {
  // -32768 gives exactly -1.0, while 32767 stays just below 1.0.
  static float at(std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768); }
};
struct FromS32 {
  // Divided in double, which holds every 32-bit integer exactly, so the only rounding is the last
  // one to float. 1073741824 gives 0.5.
  static float at(std::int32_t s) { return static_cast<float>(static_cast<double>(s) / 2147483648.0); }
};
struct FromS64 {
  // Rounded to float once, then scaled by 2^-63 (exact).
  static float at(std::int64_t s) { return static_cast<float>(s) * (1.0f / 9223372036854775808.0f); }
};
// Passed on without clamping, so values beyond ±1.0 in the frame stay beyond it.
struct FromFlt {
  static float at(float s) { return s; }
};
struct FromDbl {
  static float at(double s) { return static_cast<float>(s); }
};

// Packed formats keep all channels in one plane, already in output order, so one running index
// serves both sides.
template <class T, class Convert>
void packed(const AVFrame& frame, std::size_t channels, float* out) {
  const auto* in = reinterpret_cast<const T*>(frame.extended_data[0]);
  const std::size_t n = static_cast<std::size_t>(frame.nb_samples) * channels;
  for (std::size_t i = 0; i < n; ++i) out[i] = Convert::at(in[i]);
}

// Planar formats keep one plane per channel, so each plane is written with a stride of the channel
// count: in stereo, sample 3 of channel 1 lands in out[1 + 3 * 2], which is out[7]. extended_data
// is used because it reaches every plane, also when there are more than the data array can hold.
template <class T, class Convert>
void planar(const AVFrame& frame, std::size_t channels, float* out) {
  const std::size_t frames = static_cast<std::size_t>(frame.nb_samples);
  for (std::size_t c = 0; c < channels; ++c) {
    const auto* in = reinterpret_cast<const T*>(frame.extended_data[c]);
    float* o = out + c;
    for (std::size_t i = 0; i < frames; ++i, o += channels) *o = Convert::at(in[i]);
  }
}

}  // namespace

void append_interleaved(const AVFrame& frame, std::vector<float>& out) {
  const int channels = frame.ch_layout.nb_channels;
  if (channels <= 0 || frame.nb_samples <= 0) return;
  const std::size_t ch = static_cast<std::size_t>(channels);
  const std::size_t start = out.size();
  const std::size_t count = static_cast<std::size_t>(frame.nb_samples) * ch;
  // The format is checked before the resize, so an unsupported one leaves the vector as it was.
  // Both switches must list the same formats: one named only here would append zeros.
  switch (static_cast<AVSampleFormat>(frame.format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_U8P:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S64P:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBLP:
      break;
    default:
      return;
  }
  out.resize(start + count);
  // Taken after the resize, which may move the storage.
  float* o = out.data() + start;
  switch (static_cast<AVSampleFormat>(frame.format)) {
    case AV_SAMPLE_FMT_U8: packed<std::uint8_t, FromU8>(frame, ch, o); break;
    case AV_SAMPLE_FMT_S16: packed<std::int16_t, FromS16>(frame, ch, o); break;
    case AV_SAMPLE_FMT_S32: packed<std::int32_t, FromS32>(frame, ch, o); break;
    case AV_SAMPLE_FMT_S64: packed<std::int64_t, FromS64>(frame, ch, o); break;
    case AV_SAMPLE_FMT_FLT: packed<float, FromFlt>(frame, ch, o); break;
    case AV_SAMPLE_FMT_DBL: packed<double, FromDbl>(frame, ch, o); break;
    case AV_SAMPLE_FMT_U8P: planar<std::uint8_t, FromU8>(frame, ch, o); break;
    case AV_SAMPLE_FMT_S16P: planar<std::int16_t, FromS16>(frame, ch, o); break;
    case AV_SAMPLE_FMT_S32P: planar<std::int32_t, FromS32>(frame, ch, o); break;
    case AV_SAMPLE_FMT_S64P: planar<std::int64_t, FromS64>(frame, ch, o); break;
    case AV_SAMPLE_FMT_FLTP: planar<float, FromFlt>(frame, ch, o); break;
    case AV_SAMPLE_FMT_DBLP: planar<double, FromDbl>(frame, ch, o); break;
    default: break;
  }
}

std::vector<float> convert_audio_buffer_to_interleaved(const AVFrame& frame, int channels) {
  std::vector<float> out;
  // Negative counts are raised to 0 first, since a cast to size_t would turn them into a huge
  // reservation.
  out.reserve(static_cast<std::size_t>(std::max(channels, 0)) * static_cast<std::size_t>(std::max(frame.nb_samples, 0)));
  append_interleaved(frame, out);
  return out;
}

namespace {

constexpr float k707 = 0.707f;

// Expects 6 or 8 outputs, as adapt_channels() ensures; out[0] to out[5] are written without a
// check.
void stereo_up(const float* in, float* out, std::size_t frames, std::size_t outputs) {
  const float gain = outputs == 6 ? 0.97f : 0.95f;
  // Applies the layout's gain and then takes off 0.25 %. With l = r = 1 and 6 outputs, out[2] is
  // 0.5 * 0.97 * 0.9975, about 0.484. The first two outputs bypass this step.
  auto store = [gain](float raw) {
    const float y = raw * gain;
    return y + (-0.0025f * y);
  };
  for (std::size_t f = 0; f < frames; ++f, in += 2, out += outputs) {
    const float l = in[0], r = in[1];
    out[0] = 0.48f * l;
    out[1] = 0.48f * r;
    out[2] = store(0.25f * (l + r));
    out[3] = store(0.12f * (l + r));
    // Each side loses a little of the opposite one: a signal equal on both sides is left with 0.20
    // of its level before the gain, one on the left only with 0.25.
    out[4] = store(0.25f * l - 0.05f * r);
    out[5] = store(0.25f * r - 0.05f * l);
    if (outputs == 8) {
      out[6] = store(0.2f * l);
      out[7] = store(0.2f * r);
    }
  }
}

}  // namespace

void adapt_channels(std::span<const float> input, std::size_t source_channels, std::span<float> output,
                    std::size_t output_channels) noexcept {
  if (source_channels == 0 || output_channels == 0) return;
  // The shorter side decides, so neither span is overrun: 10 stereo samples hold 5 frames, but an
  // output of 24 samples at 6 channels has room for 4, and 4 are written.
  const std::size_t frames = std::min(input.size() / source_channels, output.size() / output_channels);
  if (frames == 0) return;
  const float* in = input.data();
  float* out = output.data();
  const std::size_t s = source_channels, o = output_channels;
  if (s == 1 && o == 2) {
    for (std::size_t f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = in[f];
  } else if (s == 2 && (o == 6 || o == 8)) {
    stereo_up(in, out, frames, o);
  } else if (o == 2 && s >= 3 && s <= 6) {
    for (std::size_t f = 0; f < frames; ++f, in += s, out += 2) {
      switch (s) {
        case 3:
          // Input 2 goes to both sides at 0.707 * 0.707, about 0.5, while inputs 0 and 1 keep
          // 0.707 on their own side.
          out[0] = k707 * (in[0] + k707 * in[2]);
          out[1] = k707 * (in[1] + k707 * in[2]);
          break;
        case 4:
          // No input is shared here: 0 and 2 go left, 1 and 3 go right.
          out[0] = k707 * (in[0] + k707 * in[2]);
          out[1] = k707 * (in[1] + k707 * in[3]);
          break;
        case 5:
          // Input 2 feeds both sides, 3 only the left and 4 only the right.
          out[0] = 0.5f * (in[0] + k707 * in[2] + k707 * in[3]);
          out[1] = 0.5f * (in[1] + k707 * in[2] + k707 * in[4]);
          break;
        // The condition on the branch leaves only 6 channels here. Input 3 feeds both sides at 0.5
        // * 0.5 = 0.25, input 2 at about 0.354.
        default:
          out[0] = 0.5f * (in[0] + k707 * in[2] + k707 * in[4] + 0.5f * in[3]);
          out[1] = 0.5f * (in[1] + k707 * in[2] + k707 * in[5] + 0.5f * in[3]);
          break;
      }
    }
  } else {
    // From 8 channels to 2, channels 2 to 7 are dropped rather than mixed; from 1 to 6, outputs 1
    // to 5 are silent. With equal counts the fill is empty.
    const std::size_t copied = std::min(s, o);
    for (std::size_t f = 0; f < frames; ++f, in += s, out += o) {
      std::copy_n(in, copied, out);
      std::fill(out + copied, out + o, 0.0f);
    }
  }
}

std::optional<std::string> file_extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Only the last component is searched, so the dot in "/a.b/song" does not count.
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name such as ".hidden" has its only dot at 0 and gives none, while "a.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!platform::text::is_valid_utf8(extension)) return std::nullopt;
  // The case is kept, so "song.MP3" gives "MP3" and a caller that compares must allow for it.
  return std::string(extension);
}

}  // namespace kal::core::audio_player
