/*
 * Checks what a playback reports about its own signal path: the JSON record and its sending
 * through an emitter, the labels for codecs and DSD rates, and the source bit depth. The record
 * tests start from one base record, change a few fields and compare the whole JSON text, so key
 * order and null fields count. The bit depth tests encode real files, probe them with FFmpeg and
 * pass the copied codec parameters to the function under test.
 */
#include "core/audio_player/pipeline_info.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

#include "platform/ffmpeg/format_input.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_mark.hpp"
#include "support/test_files.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_player;
using kal::core::audio_output::FallbackReason;

KAL_TEST_ENVIRONMENT(new kal::test::LogEnvironment);

// The DSD fields and repli are left unset here, so they show how absent values are written. Tests
// that change a field work on their own copy.
PlaybackPipelineInfo pcm_record() {
  PlaybackPipelineInfo info;
  info.source_format = "FLAC";
  info.source_sample_rate = 44100;
  info.source_bits = 16;
  info.source_channels = 2;
  info.output_sample_rate = 48000;
  info.output_channels = 2;
  info.device_name = "default";
  info.resampler_active = true;
  info.quality_profile = "high";
  info.backend = "ALSA exclusive (hw:)";
  info.bit_perfect = false;
  return info;
}

TEST(PlaybackPipelineInfo, PcmRecordJsonIsExact) {
  // The comparison is on the exact text: unset fields must appear as null rather than be left out,
  // and a new or reordered field means changing both expected strings.
  EXPECT_EQ(pcm_record().to_json().value(),
            R"x({"source_format":"FLAC","source_sample_rate":44100,"source_bits":16,"source_channels":2,)x"
            R"x("intermediate_pcm_rate":null,"dsd_filter_taps":null,"dsd_decimation":null,)x"
            R"x("output_sample_rate":48000,"output_channels":2,"device_name":"default",)x"
            R"x("resampler_active":true,"quality_profile":"high","backend":"ALSA exclusive (hw:)",)x"
            R"x("bit_perfect":false,"repli":null})x");
}

TEST(PlaybackPipelineInfo, DsdFieldsAndFallbackCode) {
  PlaybackPipelineInfo info = pcm_record();
  // Only the label is derived from the DSD rate. source_sample_rate keeps the base record's 44100,
  // and the expected text shows that the record does not bring the two into line.
  info.source_format = dsd_label(2822400);
  info.source_bits = 1;
  info.intermediate_pcm_rate = 352800;
  info.dsd_filter_taps = 4096;
  info.dsd_decimation = 8;
  // 255 is the largest value a single byte holds, and it must come out as a number, not as a
  // character.
  info.source_channels = 255;
  info.repli = FallbackReason::AppareilOccupe;
  EXPECT_EQ(info.to_json().value(),
            R"x({"source_format":"DSD64","source_sample_rate":44100,"source_bits":1,"source_channels":255,)x"
            R"x("intermediate_pcm_rate":352800,"dsd_filter_taps":4096,"dsd_decimation":8,)x"
            R"x("output_sample_rate":48000,"output_channels":2,"device_name":"default",)x"
            R"x("resampler_active":true,"quality_profile":"high","backend":"ALSA exclusive (hw:)",)x"
            R"x("bit_perfect":false,"repli":"appareil_occupe"})x");
}

TEST(PlaybackPipelineInfo, EmitSendsTheEventAndLogsAFailure) {
  std::vector<std::pair<std::string, std::string>> sent;
  const kal::helper::event::Emitter emitter = [&](std::string_view name, std::string payload) {
    sent.emplace_back(std::string(name), std::move(payload));
  };
  // emit is called on temporaries or moved records, so the expected text is taken from a separate,
  // equal record.
  const std::string expected = pcm_record().to_json().value();
  pcm_record().emit(emitter);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "playback-pipeline");
  EXPECT_EQ(sent[0].second, expected);

  // The mark is set before the failing call, so since() covers what that call logs.
  kal::test::LogMark mark;
  // An exception from the emitter must not leave emit. It ends as a log line that carries the
  // exception's text.
  const kal::helper::event::Emitter throwing = [](std::string_view, std::string) {
    throw std::runtime_error("window gone");
  };
  pcm_record().emit(throwing);
  EXPECT_NE(mark.since().find("playback-pipeline emit failed: window gone"), std::string::npos)
      << mark.since();

  kal::test::LogMark bad_text;
  PlaybackPipelineInfo broken = pcm_record();
  // These two bytes are not valid UTF-8, so the record cannot be turned into JSON. The emitter
  // must then not be called, which is why the count stays at 1, and the failure is logged.
  broken.device_name = "\xff\xfe";
  std::move(broken).emit(emitter);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_NE(bad_text.since().find("playback-pipeline emit failed: "), std::string::npos) << bad_text.since();
}

TEST(DecoderFormatLabel, Table) {
  // Only the little-endian 16-bit, 24-bit and float PCM codecs in this table are labelled as WAV.
  // The other PCM variants, ADPCM, MP2 and MP1 all get the plain PCM label.
  const std::pair<AVCodecID, const char*> cases[] = {
      {AV_CODEC_ID_VORBIS, "OGG Vorbis"},
      {AV_CODEC_ID_OPUS, "Opus"},
      {AV_CODEC_ID_MP3, "MP3"},
      {AV_CODEC_ID_AAC, "AAC"},
      {AV_CODEC_ID_FLAC, "FLAC"},
      {AV_CODEC_ID_ALAC, "ALAC"},
      {AV_CODEC_ID_PCM_S24LE, "WAV (PCM)"},
      {AV_CODEC_ID_PCM_S16LE, "WAV (PCM)"},
      {AV_CODEC_ID_PCM_F32LE, "WAV (PCM)"},
      {AV_CODEC_ID_PCM_S32LE, "PCM"},
      {AV_CODEC_ID_PCM_S16BE, "PCM"},
      {AV_CODEC_ID_PCM_F64LE, "PCM"},
      {AV_CODEC_ID_ADPCM_MS, "PCM"},
      {AV_CODEC_ID_MP2, "PCM"},
      {AV_CODEC_ID_MP1, "PCM"},
  };
  for (const auto& [codec, label] : cases) EXPECT_EQ(decoder_format_label(codec), label) << codec;
}

TEST(DsdLabel, Table) {
  // The number is the rate over its base: 2,822,400 / 44,100 = 64, and 3,072,000 / 48,000 = 64
  // with the base named. 2,000,000 is a multiple of neither and is shown in Hz, while 0 still gets
  // a number.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {2822400, "DSD64"}, {5644800, "DSD128"}, {3072000, "DSD64 (48k base)"},  {2000000, "DSD 2000000 Hz"},
      {0, "DSD0"},        {7056000, "DSD160"}, {6144000, "DSD128 (48k base)"},
  };
  for (const auto& [rate, label] : cases) EXPECT_EQ(dsd_label(rate), label) << rate;
}

// The codec parameters of the first audio stream of a real file.
struct Probed {
  // avcodec_parameters_free wants the address of a pointer, so the deleter passes that of its own
  // copy. A null par means that the probe failed.
  std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par{
      nullptr, [](AVCodecParameters* p) { avcodec_parameters_free(&p); }};
};

Probed probe(const std::filesystem::path& file) {
  Probed out;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  {
    // The input lives only in this block, so it is gone before the descriptor it reads from is
    // closed.
    auto input = kal::platform::ffmpeg::FormatInput::open(fd, file.filename().string());
    if (input && input->find_stream_info()) {
      const int index = av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
      if (index >= 0) {
        out.par.reset(avcodec_parameters_alloc());
        // The stream's parameters belong to the input and die with it, hence the copy.
        avcodec_parameters_copy(out.par.get(), input->get()->streams[index]->codecpar);
      }
    }
  }
  ::close(fd);
  return out;
}

kal::test::AudioFixture fixture(std::string codec, std::string extension,
                                std::vector<std::string> args = {}) {
  kal::test::AudioFixture f;
  f.codec = std::move(codec);
  f.extension = std::move(extension);
  f.codec_args = std::move(args);
  return f;
}

TEST(SourceBitDepth, RealFiles) {
  using kal::test::AudioFixture;
  struct Case {
    const char* what;
    AudioFixture fixture;
    std::optional<std::uint32_t> depth;
    std::optional<std::uint32_t> depth_from_cookie;  // with the parameters' own count removed
  };
  // ALAC keeps its depth in the codec's extra data as well, so it is still found once the count is
  // cleared. FLAC then gives none, and MP3, being lossy, has no source depth in either case.
  const Case cases[] = {
      {"alac 24", fixture("alac", "m4a", {"-sample_fmt", "s32p"}), 24, 24},
      {"alac 16", fixture("alac", "m4a", {"-sample_fmt", "s16p"}), 16, 16},
      {"mp3", fixture("libmp3lame", "mp3"), std::nullopt, std::nullopt},
      {"flac 24", fixture("flac", "flac", {"-sample_fmt", "s32"}), 24, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto file = kal::test::make_audio_fixture(c.fixture, &error);
    ASSERT_FALSE(file.empty()) << c.what << ": " << error;
    const Probed p = probe(file);
    ASSERT_TRUE(p.par) << c.what;
    EXPECT_EQ(source_bit_depth(*p.par), c.depth) << c.what;
    // Clearing the count forces the second way of finding the depth: ALAC 24 must still give 24.
    p.par->bits_per_raw_sample = 0;
    EXPECT_EQ(source_bit_depth(*p.par), c.depth_from_cookie) << c.what;
  }
}

TEST(SourceBitDepth, UnreadableCookieGivesNone) {
  std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par(
      avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
  par->codec_id = AV_CODEC_ID_ALAC;
  EXPECT_EQ(source_bit_depth(*par), std::nullopt);  // no extra data
  // The buffer comes from FFmpeg's allocator because avcodec_parameters_free releases it. FFmpeg
  // requires the padding after extra data, and extradata_size leaves it out.
  par->extradata = static_cast<std::uint8_t*>(av_mallocz(20 + AV_INPUT_BUFFER_PADDING_SIZE));
  par->extradata_size = 20;
  EXPECT_EQ(source_bit_depth(*par), std::nullopt);  // too short for a cookie
}

}  // namespace KAL_UNITY_ID
}  // namespace
