// Files of every kind the registry plays, made by ffmpeg, decoded through the
// registry and converted by audio_utils: the samples equal, bit for bit, what
// the ffmpeg program writes with -f f32le for the same file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/codec_registry.hpp"
#include "platform/ffmpeg/decoder.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/ffmpeg/packet.hpp"
#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace {

using kal::core::audio_player::append_interleaved;
using kal::core::audio_player::codec_registry;
namespace ff = kal::platform::ffmpeg;

// What decode() brings back. A non-empty `error` means it failed, and `samples` may then hold what
// was decoded before. The format stays -1 until a first frame arrives.
struct Decoded {
  std::string error;
  std::vector<float> samples;
  int sample_format = -1;
  std::string decoder;
};

// First in this program: the registry is not built yet.
TEST(CodecRegistry, ConcurrentFirstCallsShareOneRegistry) {
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop goes on changing it. Each thread writes an element
  // of its own, so the vector needs no lock, and it is read only after the joins.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &codec_registry(); });
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0], &codec_registry());
}

Decoded failed(std::string error) {
  Decoded d;
  d.error = std::move(error);
  return d;
}

// Follows the road of a playback: open, probe, pick the audio stream, ask the registry for a
// decoder, then feed packets and collect frames. Each failure comes back as text in `error`.
Decoded decode(const std::filesystem::path& file) {
  Decoded d;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open failed");
  // Declared before `input`, so destroyed after it: the descriptor is closed only once the input
  // is gone, on the early returns too.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto input = ff::FormatInput::open(fd, file.filename().string());
  if (!input) return failed(input.error());
  if (auto r = input->find_stream_info(); !r) return failed(r.error());
  // The two -1 ask for no particular stream and no related one, so FFmpeg picks the best audio
  // stream. A negative result means there is none.
  const int index = av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return failed("no audio stream");
  const AVStream* stream = (*input)->streams[index];
  auto decoder = codec_registry().make_decoder(*stream);
  if (!decoder) return failed(decoder.error());
  d.decoder = (*decoder)->codec->name;
  ff::Packet packet;
  ff::Frame frame;
  // Takes every frame the decoder has ready. True means it has no more for now, false that it
  // failed and d.error is filled.
  auto drain = [&]() -> bool {
    for (;;) {
      auto got = decoder->receive_frame(frame);
      if (!got) {
        d.error = got.error();
        return false;
      }
      if (*got != ff::ReceiveStatus::Frame) return true;
      d.sample_format = frame->format;
      append_interleaved(*frame.get(), d.samples);
    }
  };
  for (;;) {
    auto read = input->read_packet(packet);
    if (!read) break;  // end of file
    // Other streams of the file, such as a cover picture, must not reach the audio decoder.
    if (packet->stream_index != index) continue;
    // A false from send_packet means the decoder did not take the packet because its output is
    // full. Draining makes room and the same packet is sent again; moving on instead would lose
    // its samples.
    for (;;) {
      auto sent = decoder->send_packet(packet.get());
      if (!sent) return failed(sent.error());
      if (!drain()) return d;
      if (*sent) break;
    }
  }
  (void)decoder->send_packet(nullptr);
  // The null packet just sent announces the end, and the decoder now gives up the frames it held
  // back. Without this the tail would be missing and the size comparison would fail.
  drain();
  return d;
}

struct Case {
  const char* label;
  const char* codec;
  const char* extension;
  std::vector<std::string> args;
  int format;  // the AVSampleFormat the decoder gives
  bool sox = false;  // made by sox: full-scale samples of 24, 32 or 64 bits
};

// Built on the first call and kept, so every caller walks the same rows and may hold references to
// them.
const std::vector<Case>& cases() {
  // The last format is what the decoder delivers, not what the file stores: pcm_s8 comes out as
  // U8, pcm_u16le as S16, and 24-bit samples in 32-bit words, as FFmpeg has no 24-bit sample
  // format.
  static const std::vector<Case> table = {
      {"pcm_u8", "pcm_u8", "wav", {}, AV_SAMPLE_FMT_U8},
      {"pcm_s8", "pcm_s8", "nut", {}, AV_SAMPLE_FMT_U8},
      {"pcm_s16le", "pcm_s16le", "wav", {}, AV_SAMPLE_FMT_S16},
      {"pcm_s16be", "pcm_s16be", "aiff", {}, AV_SAMPLE_FMT_S16},
      {"pcm_u16le", "pcm_u16le", "nut", {}, AV_SAMPLE_FMT_S16},
      {"pcm_s24le", "pcm_s24le", "wav", {}, AV_SAMPLE_FMT_S32},
      {"pcm_u24be", "pcm_u24be", "nut", {}, AV_SAMPLE_FMT_S32},
      {"pcm_s32le", "pcm_s32le", "wav", {}, AV_SAMPLE_FMT_S32},
      {"pcm_u32le", "pcm_u32le", "nut", {}, AV_SAMPLE_FMT_S32},
      {"pcm_f32be", "pcm_f32be", "aiff", {}, AV_SAMPLE_FMT_FLT},
      {"pcm_f64le", "pcm_f64le", "wav", {}, AV_SAMPLE_FMT_DBL},
      {"pcm_alaw", "pcm_alaw", "wav", {}, AV_SAMPLE_FMT_S16},
      {"pcm_mulaw", "pcm_mulaw", "wav", {}, AV_SAMPLE_FMT_S16},
      {"adpcm_ms", "adpcm_ms", "wav", {}, AV_SAMPLE_FMT_S16},
      {"adpcm_ima_wav", "adpcm_ima_wav", "wav", {}, AV_SAMPLE_FMT_S16P},
      {"adpcm_ima_qt", "adpcm_ima_qt", "mov", {}, AV_SAMPLE_FMT_S16P},
      {"flac16", "flac", "flac", {}, AV_SAMPLE_FMT_S16},
      {"flac24", "flac", "flac", {"-sample_fmt", "s32"}, AV_SAMPLE_FMT_S32},
      {"alac16", "alac", "m4a", {}, AV_SAMPLE_FMT_S16P},
      {"alac24", "alac", "m4a", {"-sample_fmt", "s32p"}, AV_SAMPLE_FMT_S32P},
      {"mp3", "libmp3lame", "mp3", {}, AV_SAMPLE_FMT_FLTP},
      {"aac", "aac", "m4a", {}, AV_SAMPLE_FMT_FLTP},
      {"vorbis", "libvorbis", "ogg", {}, AV_SAMPLE_FMT_FLTP},
      {"opus", "libopus", "opus", {}, AV_SAMPLE_FMT_FLT},
      {"sox_s32", "", "wav", {"-b", "32"}, AV_SAMPLE_FMT_S32, true},
      {"sox_f64", "", "wav", {"-e", "floating-point", "-b", "64"}, AV_SAMPLE_FMT_DBL, true},
      {"sox_flac24", "", "flac", {"-b", "24"}, AV_SAMPLE_FMT_S32, true},
  };
  return table;
}

kal::test::AudioFixture fixture_of(const Case& c) {
  kal::test::AudioFixture f;
  f.sox = c.sox;
  f.codec = c.codec;
  f.extension = c.extension;
  f.codec_args = c.args;
  // The Opus encoder does not accept 44100 Hz, so its file is made at 48000.
  f.sample_rate = std::string(c.codec) == "libopus" ? 48000 : 44100;
  // Labels must be unique: flac16 and flac24 share codec and extension, and only the label keeps
  // flac16.flac and flac24.flac apart.
  f.name = std::string(c.label) + "." + c.extension;
  return f;
}

TEST(DecodeFrames, EqualFfmpegF32leBitForBit) {
  std::vector<kal::test::AudioFixture> fixtures;
  // All files are requested in one call before the loop, which then asks for each by the same
  // description.
  for (const Case& c : cases()) fixtures.push_back(fixture_of(c));
  ASSERT_EQ(kal::test::make_audio_fixtures(fixtures), "");
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    const auto file = kal::test::make_audio_fixture(fixture_of(c));
    std::string error;
    const bool opus = std::string(c.codec) == "libopus";
    // For Opus the program is told to use libopus with float output, as the registry does. Left
    // alone it would take FFmpeg's own Opus decoder, whose samples need not match bit for bit.
    const std::vector<float> expected = kal::test::ffmpeg_f32le(
        file, &error, opus ? std::vector<std::string>{"-request_sample_fmt", "flt", "-c:a", "libopus"}
                           : std::vector<std::string>{});
    ASSERT_EQ(error, "");
    const Decoded got = decode(file);
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.sample_format, c.format) << av_get_sample_fmt_name(static_cast<AVSampleFormat>(got.sample_format));
    // Guards against a hollow pass, where two empty or nearly empty lists would be equal.
    ASSERT_GT(expected.size(), 40000u);
    // Has to stop the test on a mismatch, since memcmp below reads expected.size() floats from
    // both buffers.
    ASSERT_EQ(got.samples.size(), expected.size());
    // Compares bytes, which is stricter than comparing floats: 0.0 and -0.0 would count as
    // different.
    EXPECT_EQ(std::memcmp(got.samples.data(), expected.data(), expected.size() * sizeof(float)), 0);
  }
}

TEST(CodecRegistry, ServesTheListedCodecsWithTheirDecoders) {
  const auto& registry = codec_registry();
  EXPECT_EQ(&registry, &codec_registry());
  // Pins the size of the list, so adding or removing a codec means changing this number too.
  EXPECT_EQ(registry.entries().size(), 29u);
  // A null codec would mean that the linked FFmpeg has no such decoder; the message then names the
  // codec.
  for (const auto& e : registry.entries()) EXPECT_NE(e.codec, nullptr) << avcodec_get_name(static_cast<AVCodecID>(e.codec_id));
  // An ASSERT, because the next lines dereference the entry.
  ASSERT_NE(registry.find(AV_CODEC_ID_OPUS), nullptr);
  EXPECT_STREQ(registry.find(AV_CODEC_ID_OPUS)->codec->name, "libopus");
  // Matches the opus row of the table above, which expects packed floats.
  EXPECT_EQ(registry.find(AV_CODEC_ID_OPUS)->request_sample_fmt, AV_SAMPLE_FMT_FLT);
  EXPECT_STREQ(registry.find(AV_CODEC_ID_MP3)->codec->name, "mp3float");
  EXPECT_STREQ(registry.find(AV_CODEC_ID_FLAC)->codec->name, "flac");
  // A codec left off the list has no entry, even where FFmpeg itself could decode it.
  EXPECT_EQ(registry.find(AV_CODEC_ID_MP2), nullptr);
  EXPECT_EQ(registry.find(AV_CODEC_ID_PCM_S64LE), nullptr);

  AVCodecParameters* mp2 = avcodec_parameters_alloc();
  mp2->codec_type = AVMEDIA_TYPE_AUDIO;
  mp2->codec_id = AV_CODEC_ID_MP2;
  auto refused = registry.make_decoder(mp2);
  // Freed before the checks, as a failing ASSERT returns from the test at once and would leak the
  // parameters. The message in `refused` is still read afterwards, so it must not point into them.
  avcodec_parameters_free(&mp2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unsupported codec: mp2");
}

}  // namespace
