// The DSF and DSDIFF readers on files of our writer: refusals, reads, seeks
// and durations, the padding, bits per sample and bounds of the audio, and
// ffprobe's view of the same files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <random>

#include "core/dsd/dff_decoder.hpp"
#include "core/dsd/dsd_container.hpp"
#include "core/dsd/dsf_decoder.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_writer.hpp"
#include "support/id3_bytes.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using kal::core::dsd::DecodeError;
using kal::core::dsd::DsdContainerReader;
using kal::core::dsd::DsfDecoder;
using kal::core::dsd::open_container;
using namespace kal::test;

using Kind = DecodeError::Kind;

// Builds DSF and DSDIFF files in a temporary directory, often with one header field or the length
// altered, and opens them through open_container, which picks the reader by extension. The tests
// then drain the reader block by block or seek first, and compare errors, durations, read lengths
// and bytes with values worked out from the sizes. The random audio comes from a fixed seed, so a
// failure repeats with the same bytes, and the last test has ffprobe and ffmpeg read such files
// too.
std::vector<ByteVector> random_channels(std::size_t channels, std::size_t bytes, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<ByteVector> out(channels, ByteVector(bytes));
  for (auto& channel : out)
    for (auto& b : channel) b = static_cast<std::uint8_t>(gen());
  return out;
}

// The directory belongs to the fixture, so each test starts with an empty one and may reuse names
// such as a.dsf.
class DsdReaderTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const ByteVector& bytes) {
    const fs::path file = dir_.path() / name;
    write_bytes(file, bytes);
    return file;
  }
  // A refusal is recorded as a failure and comes back as null, so callers must check the pointer
  // before using it. The message is evaluated only when the expectation fails, hence error() is
  // not called on a result that holds a reader.
  std::unique_ptr<DsdContainerReader> open(const std::string& name, const ByteVector& bytes) {
    auto reader = open_container(write(name, bytes));
    EXPECT_TRUE(reader) << reader.error().text();
    return reader ? std::move(*reader) : nullptr;
  }
  // Every block to the end, channel by channel; also the length of each read.
  static std::vector<ByteVector> read_all(DsdContainerReader& reader, std::vector<std::size_t>* lengths = nullptr) {
    std::vector<ByteVector> out(reader.channel_count());
    // The cap ends the loop if a reader never reports its end; the byte or length comparison in
    // the caller then fails instead of the test hanging.
    for (int guard = 0; guard < 1'000'000; ++guard) {
      auto blocks = reader.read_next_blocks();
      EXPECT_TRUE(blocks) << blocks.error().text();
      // A read has three outcomes: an error, an empty optional at the end of the audio, or one
      // block per channel. The first two stop the loop, and the error has already been recorded
      // above.
      if (!blocks || !*blocks) break;
      EXPECT_EQ((*blocks)->size(), out.size());
      // Only the first channel's length is noted, as the unit of the tables is bytes per channel
      // and not bytes per read.
      if (lengths != nullptr) lengths->push_back((**blocks)[0].size());
      for (std::size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), (**blocks)[c].begin(), (**blocks)[c].end());
    }
    return out;
  }
  TempDir dir_;
};

// Each file breaks one thing, and both the kind and the exact text are compared, so rewording a
// message in the readers means changing this table. Magic bytes are printed as decimal numbers:
// LIST gives [76, 73, 83, 84].
TEST_F(DsdReaderTest, RefusesBrokenHeadersWithTheirKindAndText) {
  DsfSpec format_one;
  format_one.format_id = 1;
  DsfSpec list;
  list.data_magic = "LIST";
  DsfSpec no_block;
  no_block.block_size = 0;
  const ByteVector no_prop = make_dff({dff_version(), dff_audio(16, 2)});
  struct Case {
    const char* name;
    std::string file;
    ByteVector bytes;
    Kind kind;
    std::string text;
  } cases[] = {
      {"format id 1", "a.dsf", make_dsf(format_one), Kind::InvalidFormat,
       "Invalid format: Unsupported DSF format ID 1 (only raw DSD = 0 is handled)"},
      {"LIST for data", "a.dsf", make_dsf(list), Kind::InvalidFormat,
       "Invalid format: Expected 'data' chunk magic, got [76, 73, 83, 84]"},
      {"block size 0", "a.dsf", make_dsf(no_block), Kind::InvalidFormat, "Invalid format: block_size_per_channel is zero"},
      {"short DSF", "a.dsf", ByteVector{'D', 'S', 'D', ' ', 28, 0, 0, 0}, Kind::Io, "I/O error: unexpected end of file"},
      {"DST", "a.dff", make_dff({dff_version(), dff_prop(2822400, 2, "DST "), dff_audio(16, 2)}),
       Kind::UnsupportedFormat, "Unsupported format: DFF compression \"DST \" not supported (only raw DSD)"},
      {"no audio chunk", "a.dff", make_dff({dff_version(), dff_prop(2822400, 2)}), Kind::InvalidFormat,
       "Invalid format: DFF: missing DSD audio chunk"},
      {"no PROP", "a.dff", no_prop, Kind::InvalidFormat, "Invalid format: DFF: missing PROP chunk"},
      {"other form", "a.dff", make_dff({dff_prop(2822400, 2)}, {}, "DSDX"), Kind::InvalidFormat,
       "Invalid format: Expected FORM type 'DSD ', got [68, 83, 68, 88]"},
      {"other extension", "a.wav", make_dsf({}), Kind::UnsupportedFormat, "Unsupported format: not a DSD file: .wav"},
  };
  for (const Case& c : cases) {
    auto reader = open_container(write(c.file, c.bytes));
    ASSERT_FALSE(reader) << c.name;
    EXPECT_EQ(reader.error().kind(), c.kind) << c.name;
    EXPECT_EQ(reader.error().text(), c.text) << c.name;
  }
  // The extension is accepted here, so the error comes from opening the file and carries the
  // system's own text.
  auto missing = open_container(dir_.path() / "none.dsf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "I/O error: No such file or directory");
  // No file above produces these two kinds, so their texts are checked directly. The debug form
  // names the kind and quotes its detail, if it has one.
  EXPECT_EQ(DecodeError::truncated().text(), "File truncated unexpectedly");
  EXPECT_EQ(DecodeError::invalid_config("x").text(), "Invalid decoder config: x");
  EXPECT_EQ(DecodeError::invalid_config("x").debug(), "InvalidConfig(\"x\")");
  EXPECT_EQ(DecodeError::truncated().debug(), "Truncated");
}

// What each file gives: its duration, the length of every read, its bytes.
TEST_F(DsdReaderTest, ReadsWhatTheFileHoldsAndNoMore) {
  const ByteVector tag = id3::tag(id3::text_frame("TIT2", "Title"), 4);
  DsfSpec padded;  // the last block of each channel is cut at the last sample
  // 40003 samples need 5001 bytes per channel, the last one holding 3 bits: a full block of 4096,
  // then 905.
  padded.sample_count = 5000 * 8 + 3;
  DsfSpec inflated;  // a sample count far beyond the audio before the ID3 chunk
  inflated.sample_count = 2 * 4096 * 8;
  inflated.metadata = tag;
  ByteVector inflated_file = make_dsf(inflated);
  // In DSF the sample count is a 64-bit field at byte 64: 28 bytes of DSD chunk, then 36 into the
  // format chunk.
  for (int i = 0; i < 8; ++i) inflated_file[64 + i] = 0xFF;  // sample count: 2^64 − 1
  DsfSpec truncated;  // the header promises 3 blocks, the file holds 2.5 groups
  truncated.sample_count = 3 * 4096 * 8;
  ByteVector truncated_file = make_dsf(truncated);
  // The headers take 92 bytes (28 + 52 + 12). Five blocks for two channels make two whole groups,
  // and the half group is dropped from both the reads and the duration.
  truncated_file.resize(92 + 5 * 4096);
  DsfSpec huge_block;  // a bogus block size in a small file: nothing to play, nothing allocated
  huge_block.block_size = 0xFFFFFFF0;
  huge_block.write_audio = false;
  ByteVector huge_file = make_dsf(huge_block);
  // A data chunk header of size 0 is added by hand, then the file is filled up to 8192 bytes after
  // the headers. That is far less than one block of 0xFFFFFFF0, so there are no reads and the
  // duration is 0.
  huge_file.insert(huge_file.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0});
  huge_file.resize(92 + 8192, 0x69);
  DsfSpec no_channel;
  no_channel.channels = 0;
  DsfSpec no_rate;
  // Without a rate the duration is 0 rather than the result of a division by zero, yet the audio
  // is still read: 8 × 4096 + 2512 = 35280 bytes per channel.
  no_rate.sample_rate = 0;
  DsfSpec ten_seconds;
  ten_seconds.sample_count = 2822400ull * 10;
  ten_seconds.channels = 1;
  // DSDIFF interleaves the channels byte by byte, so the 10000 bytes are 5000 per channel, read as
  // 4096 and 904. Cutting 2000 bytes below leaves 4000 per channel, a single short read.
  ByteVector dff_long = make_dff({dff_version(), dff_prop(2822400, 2), dff_audio(5000, 2)});
  ByteVector dff_cut = dff_long;
  dff_cut.resize(dff_cut.size() - 2 * 1000);  // the audio chunk runs past the end of the file

  struct Case {
    const char* name;
    std::string file;
    ByteVector bytes;
    double duration;
    std::vector<std::size_t> reads;  // bytes per channel of each read
  } cases[] = {
      {"DFF 10000 bytes stereo", "a.dff", dff_long, 5000 * 8 / 2822400.0, {4096, 904}},
      {"DFF past its file", "a.dff", dff_cut, 4000 * 8 / 2822400.0, {4000}},
      {"DSF padding cut", "a.dsf", make_dsf(padded), (5000 * 8 + 3) / 2822400.0, {4096, 905}},
      {"DSF ID3 not audio", "a.dsf", inflated_file, 2 * 4096 * 8 / 2822400.0, {4096, 4096}},
      {"DSF truncated", "a.dsf", truncated_file, 2 * 4096 * 8 / 2822400.0, {4096, 4096}},
      {"DSF bogus block size", "a.dsf", huge_file, 0.0, {}},
      {"DSF no channel", "a.dsf", make_dsf(no_channel), 0.0, {}},
      {"DSF rate 0", "a.dsf", make_dsf(no_rate), 0.0, {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 2512}},
      {"DSF ten seconds", "a.dsf", make_dsf(ten_seconds), 10.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = open(c.file, c.bytes);
    ASSERT_TRUE(reader);
    EXPECT_DOUBLE_EQ(reader->duration_seconds(), c.duration);
    // Only the duration is checked for this one; its empty list of reads is not an expectation.
    if (std::string(c.name) == "DSF ten seconds") continue;
    std::vector<std::size_t> lengths;
    read_all(*reader, &lengths);
    EXPECT_EQ(lengths, c.reads);
  }
}

// Channels alternate by byte, so the first gets 01 80 and the second 69 F0. Reversing the bit
// order of each byte gives 80 01 and 96 0F: 0x69 is 01101001, mirrored 10010110.
TEST_F(DsdReaderTest, DffBytesComeOutMirrored) {
  auto reader = open("a.dff", make_dff({dff_version(), dff_prop(2822400, 2), DffChunkSpec{"DSD ", {0x01, 0x69, 0x80, 0xF0}, {}}}));
  ASSERT_TRUE(reader);
  const auto bytes = read_all(*reader);
  EXPECT_EQ(bytes, (std::vector<ByteVector>{{0x80, 0x01}, {0x96, 0x0F}}));
}

// One second is 352800 bytes per channel, or 86.1 blocks, so 87 with the short last one. Half a
// second is byte 176400, inside block 43; the seek lands on that block's start and leaves 44 to
// read.
TEST_F(DsdReaderTest, SeeksLandOnTheBlockOfTheTime) {
  DsfSpec one_second;
  one_second.sample_count = 2822400;
  auto reader = open("a.dsf", make_dsf(one_second));
  ASSERT_TRUE(reader);
  // blocks_per_channel is asked of the concrete DSF type, which the .dsf extension guarantees
  // here.
  auto* dsf = dynamic_cast<DsfDecoder*>(reader.get());
  EXPECT_EQ(dsf->blocks_per_channel(), 87u);
  struct Case {
    double asked, reached;
    std::size_t blocks_left;
  } cases[] = {
      {0.5, 43 * 4096 * 8 / 2822400.0, 44},
      {-5.0, 0.0, 87},
      {std::nan(""), 0.0, 87},
      {99.0, 1.0, 0},
      {1e300, 1.0, 0},
  };
  // One reader serves all the cases and is drained after each, so every seek but the first also
  // starts from the end of the file. NaN counts as the start. Times past the end, even 1e300,
  // which fits no integer type, land on the duration itself with nothing left.
  for (const Case& c : cases) {
    auto reached = reader->seek_to_seconds(c.asked);
    ASSERT_TRUE(reached);
    EXPECT_DOUBLE_EQ(*reached, c.reached) << c.asked;
    std::vector<std::size_t> lengths;
    read_all(*reader, &lengths);
    EXPECT_EQ(lengths.size(), c.blocks_left) << c.asked;
  }
}

// One set of bits as DSF with 1 and with 8 bits per sample and as DSDIFF:
// the same bytes, and every seek lands where its next bytes begin.
TEST_F(DsdReaderTest, ThreeFilesOfTheSameBitsReadAlike) {
  // The odd 1234 bytes make the last block short, so padding that leaked into the audio would show
  // up in the comparison.
  const auto audio = random_channels(2, 3 * 4096 + 1234, 7);
  std::unique_ptr<DsdContainerReader> readers[] = {
      open("lsb.dsf", make_dsf_of(audio, 2822400, 1)),
      open("msb.dsf", make_dsf_of(audio, 2822400, 8)),
      open("same.dff", make_dff_of(audio, 2822400)),
  };
  const double block_time = 4096 * 8 / 2822400.0;
  for (auto& reader : readers) {
    ASSERT_TRUE(reader);
    EXPECT_EQ(read_all(*reader), audio);
    EXPECT_DOUBLE_EQ(reader->duration_seconds(), audio[0].size() * 8 / 2822400.0);
    // The times go backwards as well as forwards. 2.5 blocks must land on block 2 and 0.001 s,
    // about 353 bytes in, on block 0.
    for (const double t : {2 * block_time, block_time, 0.0, 2.5 * block_time, 0.001}) {
      auto reached = reader->seek_to_seconds(t);
      ASSERT_TRUE(reached);
      EXPECT_LE(*reached, t);
      // Only the times on a block boundary must be reached exactly; the others may land earlier.
      if (std::fmod(t, block_time) == 0.0) {
        EXPECT_DOUBLE_EQ(*reached, t);
      }
      // Turns the time reached back into a byte offset per channel: block 2 gives 8192. Rounding
      // matters, since a cast could turn 8191.9999 into 8191.
      const auto offset = static_cast<std::size_t>(std::llround(*reached * 2822400 / 8));
      auto next = reader->read_next_blocks();
      ASSERT_TRUE(next && *next);
      for (std::size_t c = 0; c < 2; ++c)
        EXPECT_TRUE(std::equal((**next)[c].begin(), (**next)[c].end(), audio[c].begin() + offset)) << t;
    }
  }
}

TEST_F(DsdReaderTest, AFileThatShrinksWhileReadGivesTheReadError) {
  const fs::path file = write("a.dsf", make_dsf_of(random_channels(2, 4 * 4096, 3), 2822400));
  auto reader = open_container(file);
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->read_next_blocks());
  // The cut comes after opening, so it cannot be taken into account in the length as in the
  // truncated file above. It leaves the first block of each channel, already read; the second read
  // must fail as an I/O error and not pass for the end.
  fs::resize_file(file, 92 + 2 * 4096);
  auto blocks = (*reader)->read_next_blocks();
  ASSERT_FALSE(blocks);
  EXPECT_EQ(blocks.error().kind(), Kind::Io);
}

// ffprobe reads our files alike, and ffmpeg (which trims the DSF padding)
// decodes one frame per byte we read.
TEST_F(DsdReaderTest, FfmpegSeesTheSameRateChannelsAndLength) {
  const auto audio = random_channels(2, 3 * 4096 + 905, 11);
  for (const std::string name : {"a.dsf", "a.dff"}) {
    SCOPED_TRACE(name);
    const fs::path file = write(name, name == "a.dsf" ? make_dsf_of(audio, 2822400) : make_dff_of(audio, 2822400));
    const auto probe = nlohmann::json::parse(ffprobe_json(file));
    const auto& stream = probe["streams"][0];
    EXPECT_EQ(stream["channels"], 2);
    // ffprobe counts DSD in bytes per second and channel, so the rate it reports is 352800.
    EXPECT_EQ(std::stoi(stream["sample_rate"].get<std::string>()), 2822400 / 8);
    // Its duration counts whole blocks.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), audio[0].size() * 8 / 2822400.0,
                4096 * 8 / 2822400.0);
    std::string error;
    const auto decoded = ffmpeg_f32le(file, &error);
    ASSERT_TRUE(error.empty()) << error;
    auto reader = open_container(file);
    ASSERT_TRUE(reader);
    // Two floats make a frame, so half of ffmpeg's sample count is compared with our bytes per
    // channel, 13193.
    EXPECT_EQ(decoded.size() / 2, read_all(**reader)[0].size());
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
