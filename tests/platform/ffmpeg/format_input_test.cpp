// The demuxer over byte sources: the same packets from a file and from
// memory, seeks that land where each format can, and failed reads that end
// as errors. Files are made by ffmpeg and sox in the run.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/audio_analyser/audio_properties.hpp"
#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/codec_registry.hpp"
#include "platform/ffmpeg/byte_source.hpp"
#include "platform/ffmpeg/decoder.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/ffmpeg/packet.hpp"
#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace {

namespace ff = kal::platform::ffmpeg;
using kal::core::audio_player::append_interleaved;
using kal::core::audio_player::codec_registry;

// A fixture with the name shown in failure traces.
struct Format {
  const char* label;
  kal::test::AudioFixture fixture;
};

// The six seconds are relied on below: at 44100 Hz in stereo they make 264600 samples per channel,
// or 529200 interleaved floats. A changed length breaks the seek targets and the size checks.
kal::test::AudioFixture fixture(const char* name, bool sox, const char* codec, const char* extension) {
  kal::test::AudioFixture f;
  f.sox = sox;
  f.codec = codec;
  f.extension = extension;
  f.seconds = 6.0;
  f.name = name;
  return f;
}

// The order matters, because the seek tests pick by index: 0 and 1 are the lossless formats, 2 and
// 3 the lossy ones.
const std::vector<Format>& formats() {
  static const std::vector<Format> table = {
      {"flac", fixture("seek.flac", false, "flac", "flac")},
      {"wav", fixture("seek.wav", true, "", "wav")},
      {"mp3", fixture("seek.mp3", false, "libmp3lame", "mp3")},
      {"vorbis", fixture("seek.ogg", false, "libvorbis", "ogg")},
  };
  return table;
}

// The first call makes the files of the whole table in one batch, and the static keeps the
// outcome. After a failed batch each call returns an empty path, which the tests assert on.
std::filesystem::path file_of(const Format& format) {
  static const bool made = [] {
    std::vector<kal::test::AudioFixture> all;
    for (const auto& f : formats()) all.push_back(f.fixture);
    return kal::test::make_audio_fixtures(all) == "";
  }();
  if (!made) return {};
  return kal::test::make_audio_fixture(format.fixture);
}

// Gives an empty vector when the file can't be opened.
std::vector<std::uint8_t> bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// extension() keeps its dot, which substr drops: "seek.flac" gives "flac". The path must have an
// extension, since substr(1) throws on an empty string.
std::string extension_of(const std::filesystem::path& file) {
  return file.extension().string().substr(1);
}

// A packet's identity for comparisons: stream, both timestamps and payload, compared member by
// member.
struct PacketSeen {
  int stream = -1;
  std::int64_t pts = 0;
  std::int64_t dts = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const PacketSeen&) const = default;
};

// Copies the payload, because the reading loop fills the same Packet again on its next turn.
PacketSeen seen(const ff::Packet& packet) {
  return {packet->stream_index, packet->pts, packet->dts,
          std::vector<std::uint8_t>(packet->data, packet->data + packet->size)};
}

// Every packet to the end, and the text that ended the reading.
std::vector<PacketSeen> all_packets(ff::FormatInput& input, std::string* end) {
  std::vector<PacketSeen> out;
  ff::Packet packet;
  // The bound stops a demuxer that never ends; in that case `end` is left as it was.
  for (int i = 0; i < 100000; ++i) {
    auto read = input.read_packet(packet);
    // The end of the file arrives as a failed read too, so the tests tell it from a real error by
    // the text alone.
    if (!read) {
      *end = read.error();
      break;
    }
    out.push_back(seen(packet));
  }
  return out;
}

// Keeps the demuxer, the chosen stream's index and its decoder together, so that a test can read,
// seek and decode on the same state.
struct Opened {
  ff::FormatInput input;
  int stream;
  ff::CodecContext decoder;
};

Opened open_decoding(std::shared_ptr<ff::ByteSource> source, const std::string& extension) {
  auto input = ff::FormatInput::open(std::move(source), extension);
  EXPECT_TRUE(input) << input.error();
  EXPECT_TRUE(input->find_stream_info());
  // The two -1 values leave the choice to the library: no wished stream and no related one.
  const int stream = av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  EXPECT_GE(stream, 0);
  // Reads the stream's parameters through `input`, so it has to come before the move in the
  // return.
  auto decoder = codec_registry().make_decoder(*(*input)->streams[stream]);
  EXPECT_TRUE(decoder) << decoder.error();
  return {std::move(*input), stream, std::move(*decoder)};
}

// Decodes up to `packets` packets of the track (all when negative) into
// interleaved floats, draining the decoder at the end of the file.
std::vector<float> decode(Opened& o, int packets = -1, std::int64_t* first_pts = nullptr) {
  std::vector<float> out;
  ff::Packet packet;
  ff::Frame frame;
  // Collects frames until the decoder has none ready, has ended or fails; none of these is
  // reported, so a fault shows up as missing samples.
  auto drain = [&] {
    for (int i = 0; i < 100000; ++i) {
      auto got = o.decoder.receive_frame(frame);
      if (!got || *got != ff::ReceiveStatus::Frame) return;
      append_interleaved(*frame.get(), out);
    }
  };
  int used = 0;
  // `used` never equals -1, so the default reads the whole file. Stopping at a packet limit skips
  // the final flush and leaves the decoder with state in it, which the seek tests want.
  for (int i = 0; i < 100000 && used != packets; ++i) {
    // Any failed read counts as the end here: the null packet puts the decoder in draining mode,
    // and the last drain collects the frames it held back.
    if (!o.input.read_packet(packet)) {
      (void)o.decoder.send_packet(nullptr);
      drain();
      return out;
    }
    if (packet->stream_index != o.stream) continue;
    // Reports the timestamp of the first packet of the track and leaves `*first_pts` alone when
    // there is none.
    if (used == 0 && first_pts != nullptr) *first_pts = packet->pts;
    ++used;
    // A send that gives false means the packet was not taken: draining makes room and the same
    // packet is offered again. An error drops the packet and goes on with the next.
    for (int k = 0; k < 100; ++k) {
      auto sent = o.decoder.send_packet(packet.get());
      drain();
      if (!sent || *sent) break;
    }
  }
  return out;
}

// Memory given out in short reads, its length known or not.
class TrickleSource final : public ff::ByteSource {
 public:
  TrickleSource(std::vector<std::uint8_t> bytes, bool unknown_size)
      : memory_(std::move(bytes)), unknown_size_(unknown_size) {}
  kal::Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    // A cap of 1000 bytes makes larger requests come back short, so the demuxer has to ask again
    // for the rest.
    return memory_.read_at(offset, buffer, std::min<std::size_t>(size, 1000));
  }
  std::optional<std::uint64_t> size() override {
    if (unknown_size_) return std::nullopt;
    return memory_.size();
  }

 private:
  ff::MemorySource memory_;
  bool unknown_size_;
};

TEST(FormatInputSource, FileAndMemoryGiveTheSamePackets) {
  for (const auto& format : formats()) {
    SCOPED_TRACE(format.label);
    const auto file = file_of(format);
    ASSERT_FALSE(file.empty());

    auto from_file = ff::FileSource::open(file.string());
    ASSERT_TRUE(from_file) << from_file.error();
    auto file_input = ff::FormatInput::open(std::shared_ptr<ff::ByteSource>(std::move(*from_file)),
                                            extension_of(file));
    ASSERT_TRUE(file_input) << file_input.error();
    auto memory_input =
        ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes_of(file)), extension_of(file));
    ASSERT_TRUE(memory_input) << memory_input.error();
    // The test owns this descriptor and closes it only after all packets are read, as the input
    // still reads through it until then.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto fd_input = ff::FormatInput::open(fd, file.filename().string());
    ASSERT_TRUE(fd_input) << fd_input.error();

    auto trickle_input = ff::FormatInput::open(std::make_shared<TrickleSource>(bytes_of(file), false),
                                               extension_of(file));
    ASSERT_TRUE(trickle_input) << trickle_input.error();

    std::string end_file, end_memory, end_fd, end_trickle;
    const auto a = all_packets(*file_input, &end_file);
    const auto b = all_packets(*memory_input, &end_memory);
    const auto c = all_packets(*fd_input, &end_fd);
    const auto d = all_packets(*trickle_input, &end_trickle);
    ::close(fd);
    // Without this, four empty lists would pass as equal.
    EXPECT_GT(a.size(), 20u);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    EXPECT_TRUE(a == d);
    for (const auto& end : {end_file, end_memory, end_fd, end_trickle}) EXPECT_EQ(end, "End of file");

    // Of unknown length (a download): the packets are the same.
    auto open_ended = ff::FormatInput::open(std::make_shared<TrickleSource>(bytes_of(file), true),
                                            extension_of(file));
    ASSERT_TRUE(open_ended) << open_ended.error();
    std::string end;
    EXPECT_TRUE(all_packets(*open_ended, &end) == a);
    EXPECT_EQ(end, "End of file");
  }
}

// A stream read in order, whose demuxer's 0 is at `origin`: it records the
// stream positions the demuxer moved it to.
class MemoryStream final : public ff::StreamSource {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  kal::Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    // The inner min keeps the subtraction from wrapping if the position were past the end. At the
    // end `n` is 0, which is this stream's sign that nothing is left.
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - std::min<std::size_t>(pos_, bytes_.size()));
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  kal::Result<std::uint64_t> seek(Whence whence, std::int64_t offset) override {
    // Only moves from the start and within the data are accepted, which leaves the demuxer without
    // a way to measure the stream from its end.
    if (whence != Whence::start || offset < 0 || static_cast<std::uint64_t>(offset) > bytes_.size())
      return kal::fail("flux en direct");
    pos_ = static_cast<std::size_t>(offset);
    // Refused moves return earlier and are not recorded.
    moves.push_back(pos_);
    return pos_;
  }
  std::vector<std::uint64_t> moves;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

TEST(FormatInputSource, AStreamFromItsOriginGivesTheSamePackets) {
  constexpr std::size_t origin = 1000;
  for (const auto& format : formats()) {
    SCOPED_TRACE(format.label);
    const auto file = file_of(format);
    ASSERT_FALSE(file.empty());
    auto memory_input =
        ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes_of(file)), extension_of(file));
    ASSERT_TRUE(memory_input) << memory_input.error();
    std::vector<std::uint8_t> bytes(origin, 0xAB);  // what the stream held before the reader's start
    const auto body = bytes_of(file);
    bytes.insert(bytes.end(), body.begin(), body.end());
    auto stream = std::make_shared<MemoryStream>(bytes);
    // The reader expects the stream to stand at its origin already. Clearing the record afterwards
    // leaves only the demuxer's own moves in it.
    stream->seek(ff::StreamSource::Whence::start, origin);
    stream->moves.clear();
    auto from_origin = ff::FormatInput::open(stream, origin, extension_of(file), {.probesize = 64 * 1024});
    ASSERT_TRUE(from_origin) << from_origin.error();
    std::string end;
    std::string memory_end;
    EXPECT_TRUE(all_packets(*from_origin, &end) == all_packets(*memory_input, &memory_end));
    EXPECT_EQ(end, "End of file");
    // The demuxer's position 0 is stream position 1000, so a smaller value would mean that the
    // origin was not added to a move.
    for (std::uint64_t move : stream->moves) EXPECT_GE(move, origin);
    // Its length and the moves from its end are refused.
    AVIOContext* pb = (*from_origin)->pb;
    // Both calls report refusal as a negative AVERROR code.
    EXPECT_LT(avio_size(pb), 0);
    EXPECT_LT(avio_seek(pb, -10, SEEK_END), 0);
  }
}

// The analysis of the properties (which looks at the first MPEG packets)
// takes no packet from playback.
TEST(FormatInputSource, PropertiesTakeNoPacket) {
  for (const auto& format : formats()) {
    SCOPED_TRACE(format.label);
    const auto file = file_of(format);
    ASSERT_FALSE(file.empty());
    const auto bytes = bytes_of(file);
    std::string end;
    auto plain = ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes), extension_of(file));
    ASSERT_TRUE(plain);
    // The reference comes from a separate input over the same bytes, since reading uses an input
    // up.
    const auto fresh = all_packets(*plain, &end);
    auto analysed = ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes), extension_of(file));
    ASSERT_TRUE(analysed);
    auto properties = kal::core::audio_analyser::read_audio_properties(*analysed);
    ASSERT_TRUE(properties) << properties.error();
    EXPECT_EQ(properties->sample_rate, 44100u);
    EXPECT_TRUE(all_packets(*analysed, &end) == fresh);
  }
}

TEST(FormatInputSource, MissingFileNamesThePath) {
  auto source = ff::FileSource::open("/nonexistent/dir/x.flac");
  ASSERT_FALSE(source);
  // The text is the path as given, followed by the system's message for the failed open.
  EXPECT_EQ(source.error(), "/nonexistent/dir/x.flac: No such file or directory");
}

// A lossless track (FLAC, WAV) decoded after a seek equals the whole decode
// from the landing on; FLAC lands at or before the target, WAV on it.
TEST(FormatInputSeek, LosslessLandingsAndSamples) {
  // `format` is an index into formats(); `exact` says that the landing must equal the target.
  struct Case {
    const char* label;
    std::size_t format;
    bool exact;
  };
  // Positions in samples per channel, from the very start to 264000, which is 600 samples before
  // the end.
  const std::vector<std::int64_t> targets = {0, 1, 4095, 4096, 12345, 88200, 150001, 264000};
  for (const Case c : {Case{"flac", 0, false}, Case{"wav", 1, true}}) {
    const auto file = file_of(formats()[c.format]);
    ASSERT_FALSE(file.empty());
    const auto bytes = bytes_of(file);
    std::vector<std::int64_t> starts;  // of the track's packets
    {
      auto input = ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes), extension_of(file));
      ASSERT_TRUE(input);
      std::string end;
      for (const auto& p : all_packets(*input, &end)) starts.push_back(p.pts);
    }
    auto fresh = open_decoding(std::make_shared<ff::MemorySource>(bytes), extension_of(file));
    const std::vector<float> whole = decode(fresh);
    // 6 * 44100 * 2 = 529200 floats: one missing or extra sample would shift the comparisons
    // below.
    ASSERT_EQ(whole.size(), 6u * 44100 * 2);
    int before = 0;
    for (const auto mode : {ff::SeekMode::Coarse, ff::SeekMode::Accurate}) {
      for (const std::int64_t target : targets) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(target) +
                     (mode == ff::SeekMode::Coarse ? " coarse" : " accurate"));
        auto o = open_decoding(std::make_shared<ff::MemorySource>(bytes), extension_of(file));
        (void)decode(o, 7);  // the decoder holds state from elsewhere
        // The decoder goes along with the seek because it still holds state from the seven
        // packets; a sample left over from them would break the comparison below.
        auto landing = o.input.seek(o.stream, target, mode, o.decoder.get());
        ASSERT_TRUE(landing) << landing.error();
        if (c.exact) {
          EXPECT_EQ(*landing, target);
        }
        EXPECT_LE(*landing, target);
        // The landing may be early, but by less than one second.
        EXPECT_GT(*landing, target - 44100);
        if (!c.exact) {  // on a frame's start
          EXPECT_NE(std::find(starts.begin(), starts.end(), *landing), starts.end());
        }
        // Counts the landings short of their target.
        before += *landing < target;
        std::int64_t first_pts = -1;
        const std::vector<float> rest = decode(o, -1, &first_pts);
        EXPECT_EQ(first_pts, *landing);  // the landing packet was kept
        // The landing counts samples per channel and the vector holds two floats for each. A WAV
        // landing on 12345 gives 24690, so 529200 - 24690 = 504510 floats must follow.
        const std::size_t from = static_cast<std::size_t>(*landing) * 2;
        ASSERT_EQ(rest.size(), whole.size() - from);
        // Compares bit for bit without a tolerance, which lossless decoding allows.
        EXPECT_EQ(std::memcmp(rest.data(), whole.data() + from, rest.size() * sizeof(float)), 0);
      }
    }
    // At least one FLAC seek must have landed early, or the case of a landing before the target
    // would have gone untested.
    if (!c.exact) {
      EXPECT_GT(before, 0);
    }
  }
}

// Lossy tracks after a seek to 0 (made in the middle of the decoding) decode
// as from a fresh open.
TEST(FormatInputSeek, LossyBackToStartDecodesAsFresh) {
  // The MP3 and Vorbis entries of formats().
  for (const std::size_t index : {std::size_t{2}, std::size_t{3}}) {
    const auto& format = formats()[index];
    SCOPED_TRACE(format.label);
    const auto file = file_of(format);
    ASSERT_FALSE(file.empty());
    const auto bytes = bytes_of(file);
    auto fresh = open_decoding(std::make_shared<ff::MemorySource>(bytes), extension_of(file));
    const std::vector<float> whole = decode(fresh);
    // Only a lower bound of five seconds, as lossy encoders may add or trim samples at the ends.
    ASSERT_GT(whole.size(), 5u * 44100 * 2);
    for (const auto mode : {ff::SeekMode::Coarse, ff::SeekMode::Accurate}) {
      auto o = open_decoding(std::make_shared<ff::MemorySource>(bytes), extension_of(file));
      (void)decode(o, 40);
      auto landing = o.input.seek(o.stream, 0, mode, o.decoder.get());
      ASSERT_TRUE(landing) << landing.error();
      EXPECT_EQ(*landing, 0);
      const std::vector<float> again = decode(o);
      // The size must match as well as the bytes, so samples lost or repeated at either end are
      // caught too.
      ASSERT_EQ(again.size(), whole.size());
      EXPECT_EQ(std::memcmp(again.data(), whole.data(), whole.size() * sizeof(float)), 0);
    }
  }
}

// Packets read ahead (by a peek, or by a seek looking for its landing
// past another track's packets) are served later, none lost.
TEST(FormatInputSeek, PacketsReadAheadAreKept) {
  const auto dir = kal::test::fixture_root() / "two_tracks";
  std::filesystem::create_directories(dir);
  const auto file = dir / "two.mka";
  // Two sine tones of different pitch become tracks 0 and 1 of one Matroska file, so that packets
  // of both are interleaved. The -y option lets a rerun replace the file.
  const auto made = kal::test::run_process(
      {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
       "-f", "lavfi", "-i", "sine=frequency=660:duration=4", "-map", "0", "-map", "1", "-c:a", "flac",
       file.string()},
      kal::test::isolated_env(dir), std::chrono::seconds(60));
  ASSERT_EQ(made.status, 0) << made.err;
  const auto bytes = bytes_of(file);
  std::string end;
  std::vector<PacketSeen> fresh;
  {
    auto input = ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes), "mka");
    ASSERT_TRUE(input) << input.error();
    fresh = all_packets(*input, &end);
  }
  ASSERT_GT(fresh.size(), 20u);
  // The last part depends on this: a seek on track 1 has to read past a packet of track 0 to find
  // its landing.
  ASSERT_EQ(fresh[0].stream, 0);

  auto peeking = ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes), "mka");
  ASSERT_TRUE(peeking);
  // The index counts from 0, so 2 is the third packet, and two packets have to be held back in
  // front of it.
  auto third = peeking->peek_packet(2);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ((*third)->pts, fresh[2].pts);
  EXPECT_EQ((*third)->stream_index, fresh[2].stream);
  // The full list after the peek shows that it neither consumed nor reordered anything.
  EXPECT_TRUE(all_packets(*peeking, &end) == fresh);

  auto seeking = ff::FormatInput::open(std::make_shared<ff::MemorySource>(bytes), "mka");
  ASSERT_TRUE(seeking);
  std::string ignored;
  ff::Packet packet;
  // Moves well into the file first, so that the seek really has to go back.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(seeking->read_packet(packet));
  auto landing = seeking->seek(1, 0, ff::SeekMode::Accurate);
  ASSERT_TRUE(landing) << landing.error();
  EXPECT_EQ(*landing, 0);
  // The list must again begin with the packet of track 0, although the seek was made on track 1.
  EXPECT_TRUE(all_packets(*seeking, &end) == fresh);
}

TEST(FormatInputSeek, PastTheEndAndBadStream) {
  const auto file = file_of(formats()[0]);
  ASSERT_FALSE(file.empty());
  auto o = open_decoding(std::make_shared<ff::MemorySource>(bytes_of(file)), "flac");
  // An index beyond the streams of the file has to be refused with an error, and `o` is used again
  // afterwards.
  auto bad = o.input.seek(o.stream + 5, 0, ff::SeekMode::Coarse);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Stream not found");
  // Ten seconds into a six-second file: sample 441000 of 264600. Success and refusal are both
  // accepted.
  auto far = o.input.seek(o.stream, 10 * 44100, ff::SeekMode::Coarse, o.decoder.get());
  if (far) {  // or refused: nothing lies there
    EXPECT_LE(*far, 10 * 44100);
    (void)decode(o);  // reaches the end without a fault
  }
  // Whatever the far seek did, and even with the decoder drained to its end, a seek to 0 must
  // bring back the complete track.
  auto back = o.input.seek(o.stream, 0, ff::SeekMode::Accurate, o.decoder.get());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, 0);
  EXPECT_EQ(decode(o).size(), 6u * 44100 * 2);
}

// Memory whose bytes from `broken_at` on cannot be read.
class FailingSource final : public ff::ByteSource {
 public:
  FailingSource(std::vector<std::uint8_t> bytes, std::uint64_t broken_at)
      : memory_(std::move(bytes)), broken_at_(broken_at) {}
  kal::Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    // A read that crosses the border is cut at it, and the next one fails. With the border at
    // 5000, a request for 4096 bytes at 4000 asks for 1000, and the following read at 5000 is an
    // error.
    if (offset >= broken_at_) return kal::fail("disque illisible");
    return memory_.read_at(offset, buffer, std::min<std::uint64_t>(size, broken_at_ - offset));
  }
  // Reports the full length, so the demuxer can't foresee the failure from the size.
  std::optional<std::uint64_t> size() override { return memory_.size(); }

 private:
  ff::MemorySource memory_;
  std::uint64_t broken_at_;
};

TEST(FormatInputSource, FailedReadsAreErrors) {
  for (const auto& format : formats()) {
    SCOPED_TRACE(format.label);
    const auto file = file_of(format);
    ASSERT_FALSE(file.empty());
    const auto bytes = bytes_of(file);

    // Not even the first byte can be read, so the open itself fails, and with the source's own
    // text.
    auto none = ff::FormatInput::open(std::make_shared<FailingSource>(bytes, 0), extension_of(file));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "disque illisible");

    // The header lies in the readable half, so the open succeeds and the failure comes later,
    // among the packets.
    auto half = ff::FormatInput::open(std::make_shared<FailingSource>(bytes, bytes.size() / 2), extension_of(file));
    ASSERT_TRUE(half) << half.error();
    std::string end;
    const auto packets = all_packets(*half, &end);
    EXPECT_GT(packets.size(), 0u);
    EXPECT_EQ(end, "disque illisible");
    // Five of the six seconds lie beyond the readable half. The seek may still succeed without
    // reading there, so only the text of a failure is checked.
    auto seek = half->seek(0, 5 * 44100, ff::SeekMode::Coarse);
    if (!seek) {
      EXPECT_EQ(seek.error(), "disque illisible");
    }
  }
}

}  // namespace

// The demuxer told by a file's first bytes is the one the library's own
// probe of the file settles on, with the same streams and header facts;
// files whose bytes do not fit their name are probed.
TEST(FormatInputSource, KnownContainersGetTheProbesDemuxer) {
  const auto cover = kal::test::make_picture(300, 300, "png", true);
  ASSERT_FALSE(cover.empty());
  // Short ffmpeg-made files with tags and, if asked for, a cover picture, which put metadata
  // around the audio that the demuxer choice has to cope with.
  const auto tagged = [&](const char* name, const char* codec, const char* extension,
                          std::vector<std::string> args = {}, bool with_cover = false) {
    auto f = fixture(name, false, codec, extension);
    f.seconds = 2.0;
    f.codec_args = std::move(args);
    f.metadata = {{"title", "Probe"}, {"artist", "Signature"}};
    if (with_cover) f.cover = cover;
    return f;
  };
  auto high = fixture("probe-96k.flac", true, "", "flac");
  high.sample_rate = 96000;
  high.codec_args = {"-b", "24"};
  auto float_wav = fixture("probe-float.wav", true, "", "wav");
  float_wav.codec_args = {"-e", "floating-point"};
  auto wide_wav = fixture("probe-24.wav", true, "", "wav");
  wide_wav.codec_args = {"-b", "24"};
  auto mono = tagged("probe-22k.mp3", "libmp3lame", "mp3", {"-b:a", "32k"});
  mono.sample_rate = 22050;
  mono.channels = 1;
  auto opus = tagged("probe.opus", "libopus", "opus");
  opus.sample_rate = 48000;
  // FLAC data under an .mp3 name: the -f option sets the container whatever the name says, so name
  // and bytes disagree.
  auto misnamed = fixture("probe-flac.mp3", false, "flac", "flac");
  misnamed.codec_args = {"-f", "flac"};
  const std::vector<kal::test::AudioFixture> table = {
      fixture("probe.flac", true, "", "flac"),
      tagged("probe-cover.flac", "flac", "flac", {}, true),
      high,
      fixture("probe.wav", true, "", "wav"),
      float_wav,
      wide_wav,
      tagged("probe-id3.mp3", "libmp3lame", "mp3"),
      tagged("probe-cover.mp3", "libmp3lame", "mp3", {}, true),
      tagged("probe-bare.mp3", "libmp3lame", "mp3", {"-id3v2_version", "0", "-write_xing", "0"}),
      mono,
      misnamed,
      fixture("probe.ogg", true, "", "ogg"),
      opus,
      tagged("probe-aac.m4a", "aac", "m4a"),
      tagged("probe-alac.m4a", "alac", "m4a", {}, true),
  };
  ASSERT_EQ(kal::test::make_audio_fixtures(table), "");
  for (const auto& f : table) {
    SCOPED_TRACE(f.name);
    const auto file = kal::test::make_audio_fixture(f);
    ASSERT_FALSE(file.empty());
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The name passed on carries only the extension, so the demuxer choice has the file's bytes
    // and this hint to go by.
    auto ours = ff::FormatInput::open(fd, "input." + extension_of(file));
    // Records the failure and goes on, so that the descriptor is closed and the remaining files
    // are still compared.
    if (!ours) {
      ADD_FAILURE() << ours.error();
      ::close(fd);
      continue;
    }
    AVFormatContext* probed = nullptr;
    // With no format given, the library probes the file itself, which supplies the reference.
    ASSERT_EQ(avformat_open_input(&probed, file.c_str(), nullptr, nullptr), 0);
    const AVFormatContext* mine = ours->get();
    // Demuxer descriptions are static objects of the library, so equal pointers mean the same
    // demuxer.
    EXPECT_EQ(mine->iformat, probed->iformat) << mine->iformat->name << " / " << probed->iformat->name;
    EXPECT_EQ(mine->duration, probed->duration);
    // Has to stop the test on a mismatch, because the loop uses one index for both stream arrays.
    ASSERT_EQ(mine->nb_streams, probed->nb_streams);
    for (unsigned i = 0; i < mine->nb_streams; ++i) {
      const AVCodecParameters* a = mine->streams[i]->codecpar;
      const AVCodecParameters* b = probed->streams[i]->codecpar;
      EXPECT_EQ(a->codec_type, b->codec_type);
      EXPECT_EQ(a->codec_id, b->codec_id);
      EXPECT_EQ(a->sample_rate, b->sample_rate);
      EXPECT_EQ(a->ch_layout.nb_channels, b->ch_layout.nb_channels);
      EXPECT_EQ(a->bits_per_raw_sample, b->bits_per_raw_sample);
      EXPECT_EQ(a->bits_per_coded_sample, b->bits_per_coded_sample);
      EXPECT_EQ(mine->streams[i]->duration, probed->streams[i]->duration);
    }
    avformat_close_input(&probed);
    ::close(fd);
  }
}
