// DoP payload words from reader bytes, the same bits read from a DSF and a
// DSDIFF file, and the blocks the renderer writes.
#include "core/dsd/dop_encoder.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/dsd/dop_render.hpp"
#include "support/dsd_writer.hpp"
#include "support/process.hpp"

namespace {

namespace dop_encoder = kal::core::dsd::dop_encoder;
using kal::core::dsd::DsdBlocks;
using Words = std::vector<std::uint32_t>;

// Each entry is its index with the eight bits in opposite order: 0x69 is 0110 1001 and becomes
// 1001 0110, or 0x96. The last loop checks that mirroring twice gives the byte back, so no two
// entries can be equal.
TEST(DopEncoder, ReverseTable) {
  const std::vector<std::uint8_t> start = {0, 128, 64, 192, 32, 160, 96, 224};
  for (std::size_t i = 0; i < start.size(); ++i) EXPECT_EQ(dop_encoder::REVERSE[i], start[i]) << i;
  EXPECT_EQ(dop_encoder::REVERSE[0x01], 0x80);
  EXPECT_EQ(dop_encoder::REVERSE[0x02], 0x40);
  EXPECT_EQ(dop_encoder::REVERSE[0x03], 0xC0);
  EXPECT_EQ(dop_encoder::REVERSE[0x0F], 0xF0);
  EXPECT_EQ(dop_encoder::REVERSE[0x69], 0x96);
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(dop_encoder::REVERSE[dop_encoder::REVERSE[b]], b);
}

// A frame takes two bytes per channel. Each is mirrored, the earlier goes to bits 16 to 23 and the
// later to bits 8 to 15: 0x48 0x2C becomes 0x12 0x34 and so 0x00123400. The top byte stays zero
// for the marker added later. The shortest channel sets the number of frames, and a leftover byte
// is dropped.
TEST(DopEncoder, EncodeBlocks) {
  struct Case {
    const char* what;
    DsdBlocks blocks;
    std::uint8_t channels;
    Words words;
  };
  const std::vector<Case> cases = {
      {"each byte mirrored", {{0x48, 0x2C}}, 1, {0x00123400}},
      {"earliest bit highest", {{0x01, 0x80}}, 1, {0x00800100}},
      {"channels interleaved", {{0x55, 0xAA}, {0x0F, 0xF0}}, 2, {0x00AA5500, 0x00F00F00}},
      {"odd byte dropped", {{0x01, 0x02, 0x03, 0x04, 0x05}}, 1, {0x00804000, 0x00C02000}},
      {"idle bytes give the silence payload", {{0x96, 0x96}, {0x96, 0x96}}, 2, {0x00696900, 0x00696900}},
      {"frames of three channels",
       {{0x01, 0x02, 0x03, 0x04}, {0x10, 0x20, 0x30, 0x40}, {0xFF, 0x00, 0x00, 0xFF}},
       3,
       {0x00804000, 0x00080400, 0x00FF0000, 0x00C02000, 0x000C0200, 0x0000FF00}},
      {"no blocks", {}, 2, {}},
      {"zero-length blocks", {{}, {}}, 2, {}},
      {"one byte: no whole frame", {{0x01}}, 1, {}},
      {"no channels", {{0x01, 0x02}}, 0, {}},
      {"fewer vectors than channels", {{0x01, 0x02}}, 2, {}},
      {"a shorter channel cuts the frames", {{0x01, 0x02, 0x03, 0x04}, {0x10, 0x20}}, 2, {0x00804000, 0x00080400}},
  };
  for (const auto& c : cases) EXPECT_EQ(dop_encoder::encode_blocks(c.blocks, c.channels), c.words) << c.what;
}

// Each frame carries 16 DSD bits per channel, so 2,822,400 / 16 = 176,400.
TEST(DopEncoder, CarrierRate) {
  EXPECT_EQ(dop_encoder::carrier_rate(2'822'400), 176'400u);
  EXPECT_EQ(dop_encoder::carrier_rate(5'644'800), 352'800u);
  EXPECT_EQ(dop_encoder::carrier_rate(11'289'600), 705'600u);
  EXPECT_EQ(dop_encoder::carrier_rate(3'072'000), 192'000u);
}

// DSF storing 0x48 0x2C and DSDIFF storing 0x12 0x34 hold the same bits, and
// so do idle bytes stored as 0x96 (DSF) and 0x69 (DSDIFF).
TEST(DopEncoder, DsfAndDffGiveTheSameWords) {
  kal::test::TempDir dir;
  const std::vector<kal::test::ByteVector> audio = {{0x48, 0x2C, 0x96, 0x96}, {0x01, 0x80, 0x55, 0xAA}};
  const auto dsf = dir.path() / "a.dsf";
  const auto dff = dir.path() / "a.dff";
  kal::test::write_bytes(dsf, kal::test::make_dsf_of(audio, 2'822'400));
  kal::test::write_bytes(dff, kal::test::make_dff_of(audio, 2'822'400));
  for (const auto& path : {dsf, dff}) {
    auto reader = kal::core::dsd::open_container(path);
    ASSERT_TRUE(reader) << path;
    auto blocks = (*reader)->read_next_blocks();
    // Two layers to check: the read itself may fail, or it may succeed with no blocks left.
    ASSERT_TRUE(blocks && *blocks) << path;
    // Equal words from both files mean the readers hand out one common bit order, so the encoder
    // need not know the container.
    EXPECT_EQ(dop_encoder::encode_blocks(**blocks, 2), (Words{0x00123400, 0x00800100, 0x00696900, 0x00AA5500})) << path;
  }
}

// Music frames take the marker of their place; the rest of the block is silence.
TEST(DopEncoder, BlocksCarryAlternatingMarkers) {
  namespace dop_alsa = kal::core::dsd::dop_alsa;
  const Words music = dop_encoder::encode_blocks({{0x48, 0x2C, 0x48, 0x2C, 0x48, 0x2C}}, 1);
  // Filled with a value no DoP word here can have, so a slot that build_block skips stands out.
  Words block(dop_alsa::block_frames, 0xDEADBEEF);
  dop_alsa::build_block(block, music, 3, 1);
  EXPECT_EQ(block[0], 0x05123400u);
  EXPECT_EQ(block[1], 0xFA123400u);
  EXPECT_EQ(block[2], 0x05123400u);
  // The marker follows the frame's place in the block, not the music: frame 3 is the first silent
  // one and, being odd, takes 0xFA.
  EXPECT_EQ(block[3], 0xFA696900u);
  EXPECT_EQ(block[4], 0x05696900u);
  EXPECT_EQ(block[2047], 0xFA696900u);

  Words stereo(2 * dop_alsa::block_frames, 0);
  // No music and a count of zero must still give a full block of marked silence.
  dop_alsa::build_block(stereo, {}, 0, 2);
  for (std::size_t f = 0; f < dop_alsa::block_frames; ++f) {
    // The marker alternates by frame, not by word, so both channels of a frame share it;
    // alternating by word would give left 0x05 and right 0xFA throughout.
    const std::uint32_t silence = f % 2 ? 0xFA696900u : 0x05696900u;
    ASSERT_EQ(stereo[2 * f], silence) << f;
    ASSERT_EQ(stereo[2 * f + 1], silence) << f;
  }
}

}  // namespace
