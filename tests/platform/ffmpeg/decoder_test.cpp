// Decoder failures carry the library's code: a damaged packet of a file made
// by ffmpeg is told apart as invalid data, with the same text as before.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_player/codec_registry.hpp"
#include "platform/ffmpeg/byte_source.hpp"
#include "platform/ffmpeg/decoder.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/ffmpeg/packet.hpp"
#include "support/audio_fixtures.hpp"

namespace {

namespace ff = kal::platform::ffmpeg;
using kal::core::audio_player::codec_registry;

// One encoder to test: `codec` is the encoder name given to the fixture maker, while `extension`
// names the file and is also the format hint for the demuxer.
struct Case {
  const char* label;
  const char* codec;
  const char* extension;
};

const Case cases[] = {
    {"flac", "flac", "flac"},
    {"mp3", "libmp3lame", "mp3"},
};

// At most one of `error` and `text` is set, depending on `text_only`; both stay empty when the
// set-up fails or when nothing fails.
struct Outcome {
  int good_frames = 0;             // frames decoded before the damaged packet
  std::optional<ff::DecodeError> error;  // the first failure after it
  std::optional<std::string> text;       // the same failure through the text-only calls
};

// Decodes the first `good` packets as they are, then hands the decoder a
// copy of the next one with its bytes zeroed.
Outcome decode_damaged(const std::filesystem::path& file, const char* extension, int good,
                       bool text_only) {
  Outcome out;
  auto source = ff::FileSource::open(file.string());
  // The helper returns a value, so it can't use the ASSERT macros: it records the failure and
  // leaves with an empty Outcome, which the caller's has_value checks then reject.
  EXPECT_TRUE(source) << source.error();
  if (!source) return out;
  auto input = ff::FormatInput::open(std::shared_ptr<ff::ByteSource>(std::move(*source)), extension);
  EXPECT_TRUE(input) << input.error();
  if (!input) return out;
  EXPECT_TRUE(input->find_stream_info());
  const int stream = av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  EXPECT_GE(stream, 0);
  if (stream < 0) return out;
  auto decoder = codec_registry().make_decoder(*(*input)->streams[stream]);
  EXPECT_TRUE(decoder) << decoder.error();
  if (!decoder) return out;

  ff::Packet packet;
  ff::Frame frame;
  int sent = 0;
  // `sent` counts packets of the audio stream only. With `good` at 3, packets 0, 1 and 2 go in
  // intact, the one met at `sent` == 3 is damaged, and `sent` == 4 ends the loop.
  for (int i = 0; i < 10000 && sent <= good; ++i) {
    auto read = input->read_packet(packet);
    EXPECT_TRUE(read) << read.error();
    if (!read) return out;
    if (packet->stream_index != stream) continue;
    ff::Packet damaged;
    // Points at `packet` or at `damaged`; both outlive the sending and the receiving below.
    const AVPacket* handed = packet.get();
    if (sent == good) {
      // A new buffer of the same size leaves the packet that was read untouched. All zeros hold no
      // FLAC or MP3 sync code, so no frame header can be found in it.
      EXPECT_EQ(av_new_packet(damaged.get(), packet->size), 0);
      std::memset(damaged->data, 0, static_cast<std::size_t>(damaged->size));
      // av_new_packet resets the other fields, so the timing is copied to make the payload the
      // only difference.
      damaged->pts = packet->pts;
      damaged->dts = packet->dts;
      damaged->duration = packet->duration;
      handed = damaged.get();
    }
    ++sent;
    if (text_only) {
      auto ok = decoder->send_packet(handed);
      if (!ok) { out.text = ok.error(); return out; }
    } else {
      auto ok = decoder->send(handed);
      if (!ok) { out.error = ok.error(); return out; }
    }
    // Takes out every ready frame before the next packet, as a decoder with pending output may
    // refuse input. A failure can surface here as well as in the send, so both places record it.
    for (int j = 0; j < 1000; ++j) {
      if (text_only) {
        auto got = decoder->receive_frame(frame);
        if (!got) { out.text = got.error(); return out; }
        if (*got != ff::ReceiveStatus::Frame) break;
      } else {
        auto got = decoder->receive(frame);
        if (!got) { out.error = got.error(); return out; }
        if (*got != ff::ReceiveStatus::Frame) break;
      }
      ++out.good_frames;
    }
  }
  return out;
}

TEST(CodecContext, DamagedPacketIsInvalidData) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kal::test::AudioFixture fixture;
    fixture.codec = c.codec;
    fixture.extension = c.extension;
    fixture.name = std::string("damaged.") + c.extension;
    std::string why;
    const auto file = kal::test::make_audio_fixture(fixture, &why);
    ASSERT_FALSE(file.empty()) << why;

    // Both runs reopen the file and damage the same packet, so their texts can be compared.
    const auto coded = decode_damaged(file, c.extension, 3, false);
    EXPECT_GT(coded.good_frames, 0);
    ASSERT_TRUE(coded.error.has_value());
    EXPECT_EQ(coded.error->code, AVERROR_INVALIDDATA);
    EXPECT_TRUE(coded.error->invalid_data());
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(coded.error->text.rfind("avcodec_", 0), 0u) << coded.error->text;
    EXPECT_NE(coded.error->text.find(ff::decoder_error("", AVERROR_INVALIDDATA).substr(2)),
              std::string::npos)
        << coded.error->text;

    const auto texted = decode_damaged(file, c.extension, 3, true);
    ASSERT_TRUE(texted.text.has_value());
    EXPECT_EQ(*texted.text, coded.error->text);
  }
}

TEST(CodecContext, OtherCodesAreNotInvalidData) {
  // `table` and `expected` are read by the same index. ENOMEM is a negated errno value and the
  // others are FFmpeg's own codes.
  const ff::DecodeError table[] = {{AVERROR(ENOMEM), ""}, {AVERROR_BUG, ""}, {AVERROR_EXTERNAL, ""},
                                   {AVERROR_INVALIDDATA, ""}};
  const bool expected[] = {false, false, false, true};
  for (std::size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(table[i].invalid_data(), expected[i]) << i;
}

}  // namespace
