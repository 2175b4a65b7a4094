// The audio of HLS segments: transport streams built here byte by byte for
// the tables' edge cases, ID3-prefixed packed audio, and the segments of
// ffmpeg's HLS and segment muxers, whose extracted audio decodes to the
// samples of the stream they were cut from.
#include "core/radio/segment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using kal::core::radio::Extractor;
using kal::core::radio::segment_audio;
using Bytes = std::string;

// Takes ints so that the tables below can use hex values and shifts without casts; each value must
// fit in one byte, since the cast drops the rest.
Bytes bytes(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// One 188-byte packet; the payload padded by adaptation stuffing.
Bytes packet(int pid, bool start, const Bytes& payload) {
  // The start flag 0x40 shares its byte with the high bits of the PID: 0x101 with start gives
  // 0x41, 0x01.
  Bytes p = bytes({0x47, (start ? 0x40 : 0) | (pid >> 8), pid & 0xFF});
  // A payload of 184 bytes or more fills the packet after its 4-byte header. Anything beyond 184
  // is dropped, so callers such as pes() cut their data first.
  if (payload.size() >= 184) return p + static_cast<char>(0x10) + payload.substr(0, 184);
  // Header 4, length byte 1, field and payload must add up to 188. The 2 bytes "zz" need a field
  // of 181; a payload of 183 leaves a field of 0, the length byte alone.
  const std::size_t field = 183 - payload.size();
  p += static_cast<char>(0x30);
  p += static_cast<char>(field);
  // The first byte of a field holds its flags, here none, and the stuffing follows; a field of
  // length 0 has no room even for the flags.
  if (field > 0) p += static_cast<char>(0x00) + Bytes(field - 1, '\xFF');
  return p + payload;
}

// A table section after a zero pointer field, its CRC left zero.
Bytes section(int table, const Bytes& body) {
  // The section length counts what follows it, the 4 CRC bytes included. As the CRC is left zero,
  // these tests hold only while the extractor accepts tables without checking it.
  const std::size_t length = body.size() + 4;
  return bytes({0x00, table, 0xB0 | static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + body +
         Bytes(4, '\0');
}

Bytes pat(int pmt_pid) {
  // The entry for programme 0 comes first on purpose: it gives the network PID 0x10, and a reader
  // that took the first entry blindly would look for the programme map there.
  return packet(0, true, section(0x00, bytes({0, 1, 0xC1, 0, 0, 0, 0, 0xE0, 0x10,  // programme 0: network
                                               0, 1, 0xE0 | (pmt_pid >> 8), pmt_pid & 0xFF})));
}

struct Stream {
  int type, pid;
};
Bytes pmt(int pid, std::initializer_list<Stream> streams) {
  // The 2 bytes of programme info must be stepped over by their declared length, or the stream
  // entries would be read from the wrong offset.
  Bytes body = bytes({0, 1, 0xC1, 0, 0, 0xE1, 0x00, 0xF0, 0x02, 0x0A, 0x00});  // 2 bytes of programme info
  // Each entry carries 1 byte of stream info (0x55), so a reader that assumes fixed 5-byte entries
  // goes astray from the second stream on.
  for (const auto& s : streams) body += bytes({s.type, 0xE0 | (s.pid >> 8), s.pid & 0xFF, 0xF0, 0x01, 0x55});
  return packet(pid, true, section(0x02, body));
}

// A PES packet of `audio` with 5 header data bytes, cut into packets.
Bytes pes(int pid, const Bytes& audio) {
  // The header takes 14 bytes: 9 fixed ones, of which the last says 5, and those 5. The first
  // packet therefore has room for 184 - 14 = 170 bytes of audio.
  Bytes all = bytes({0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1}) + audio;
  Bytes out;
  // Only the first packet has the start flag; the extractor needs it to tell a new PES packet from
  // the continuation of one.
  for (std::size_t at = 0; at < all.size(); at += 184) out += packet(pid, at == 0, all.substr(at, 184));
  return out;
}

Bytes noise(std::size_t n, int seed) {
  Bytes out(n, '\0');
  // The seed shifts the pattern, so audio taken from the wrong stream or in the wrong order shows
  // up as a difference.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed * 17) & 0xFF);
  return out;
}

TEST(ExtractorFlush, Table) {
  // The length field says 10, which would cover 8 header bytes and just 2 of audio. The first case
  // still expects all 100 bytes, so flush must not cut at the declared length.
  const Bytes header = bytes({0, 0, 1, 0xC0, 0, 0x0A, 0x80, 0x80, 5}) + Bytes(5, '\x11');
  const Bytes audio = noise(100, 1);
  struct Case {
    Bytes buffered, want;
  };
  // After the full packet come a header with no audio, one cut inside its 5 data bytes, one cut
  // before the byte that counts them, a wrong start code and an empty buffer. All but the first
  // yield nothing.
  for (const auto& c : std::initializer_list<Case>{
           {header + audio, audio},
           {header, ""},
           {header.substr(0, 12), ""},
           {header.substr(0, 8), ""},
           {bytes({0, 0, 2, 0xC0, 0, 0, 0x80, 0x80, 0}) + audio, ""},
           {"", ""},
       }) {
    Extractor x;
    x.pes = c.buffered;
    EXPECT_EQ(x.flush(), c.want);
    // The buffer is emptied even when its content was unusable; otherwise those bytes would be put
    // in front of the next packet's.
    EXPECT_TRUE(x.pes.empty());
  }
}

// One segment alone: its audio and the label it leaves.
struct Case {
  const char* name;
  Bytes segment;
  Bytes want;
  std::optional<std::string_view> label;
};

TEST(SegmentAudio, TransportStreams) {
  // With its 14 header bytes, c fills one packet exactly, which exercises the branch without an
  // adaptation field.
  const Bytes a = noise(400, 2), b = noise(150, 3), c = noise(184 - 14, 4);
  const Bytes tables = pat(0x1000) + pmt(0x1000, {{0x1B, 0x100}, {0x0F, 0x101}, {0x03, 0x102}});
  const Bytes video = pes(0x100, noise(300, 5));
  // The field length is raised from 181 to 183, so the field swallows the "zz" and reaches the end
  // of the packet: no payload is left. In the copy below, 255 points past the packet's end.
  // Neither may add bytes to the audio.
  Bytes skipped = packet(0x101, false, "zz");
  skipped[3] = 0x30;
  skipped[4] = static_cast<char>(183);
  Bytes beyond = skipped;
  beyond[4] = static_cast<char>(255);
  // The first audio entry of the map wins, so PID 0x102 is ignored beside 0x101. Stray bytes
  // between packets are skipped up to the next sync, and audio that arrives before the tables is
  // lost because its PID is not yet known.
  for (const auto& t : std::initializer_list<Case>{
           {"video first, AAC second", tables + video + pes(0x101, a) + pes(0x102, b) + pes(0x101, b), a + b, "aac"},
           {"three stray bytes", tables + pes(0x101, a) + "xyz" + pes(0x101, c), a + c, "aac"},
           {"adaptation field of 183", tables + pes(0x101, a) + skipped + beyond, a, "aac"},
           {"timed ID3 first", pat(0x30) + pmt(0x30, {{0x15, 0x31}, {0x06, 0x32}, {0x0F, 0x33}}) + pes(0x31, b) +
                                   pes(0x33, a), a, "aac"},
           {"MPEG-2 audio", pat(0x20) + pmt(0x20, {{0x04, 0x40}}) + pes(0x40, b), b, "mp3"},
           {"audio before its tables", pes(0x101, a) + tables + pes(0x101, b), b, "aac"},
           {"no tables", pes(0x101, a), "", std::nullopt},
           {"one short packet", Bytes("\x47\x40\x00", 3), "", std::nullopt},
       }) {
    Extractor x;
    EXPECT_EQ(segment_audio(x, t.segment), t.want) << t.name;
    EXPECT_EQ(x.codec, t.label) << t.name;
    // segment_audio flushes before it returns, so no audio stays behind in the extractor.
    EXPECT_TRUE(x.pes.empty()) << t.name;
  }
}

// One extractor serves successive segments. The map's PID follows the newest association table,
// while the audio PID and label, once chosen, stay: the second map names 0x102, yet the audio
// still comes from 0x101.
TEST(SegmentAudio, TablesCarryOverAndTheFirstAudioStays) {
  const Bytes a = noise(500, 6), b = noise(90, 7);
  Extractor x;
  EXPECT_EQ(segment_audio(x, pat(0x1000) + pmt(0x1000, {{0x0F, 0x101}}) + pes(0x101, a)), a);
  // A second association table points elsewhere; its map names other audio.
  EXPECT_EQ(segment_audio(x, pat(0x1001) + pmt(0x1001, {{0x03, 0x102}}) + pes(0x101, b) + pes(0x102, a)), b);
  EXPECT_EQ(x.pmt_pid, 0x1001);
  EXPECT_EQ(x.audio_pid, 0x101);
  EXPECT_EQ(x.codec, "aac");
  // A PES packet cut at a segment's end is flushed with it, not continued.
  const Bytes whole = pes(0x101, noise(1000, 8));
  // 376 bytes are two packets. Less two 4-byte packet headers and the 14-byte PES header, 354
  // bytes of audio remain.
  EXPECT_EQ(segment_audio(x, whole.substr(0, 376)), noise(1000, 8).substr(0, 376 - 8 - 14));
  // The remaining packets have no start flag and the buffer was flushed, so there is nothing to
  // attach them to and they are dropped.
  EXPECT_EQ(segment_audio(x, whole.substr(376)), "");
}

TEST(SegmentAudio, PackedAudioAndLabels) {
  const Bytes audio = bytes({0xFF, 0xF1}) + noise(300, 9);
  // The tag size uses 7 bits per byte: 0x01, 0x7F is 1 * 128 + 127 = 255. Read as plain bytes it
  // would be 383, and 128 bytes of audio would be cut away with the tag.
  const Bytes tag = bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0x01, 0x7F}) + Bytes(255, 'T');
  Bytes footer = tag + Bytes(10, 'F');
  // Flag 0x10 announces a 10-byte footer that the size does not count, so 10 + 255 + 10 bytes must
  // be skipped.
  footer[5] = 0x10;
  Bytes not_ts = bytes({0x47}) + noise(200, 10);
  // A transport stream repeats its sync byte every 188 bytes. With another value there the body is
  // not taken for one, despite its first byte, and comes back unchanged without a label.
  not_ts[188] = 0x12;
  // "nine bytes" starts like a tag but is shorter than the 10-byte tag header, so it is returned
  // as it stands. A body that is all tag gives no audio and no label.
  for (const auto& t : std::initializer_list<Case>{
           {"ID3 tag of 255 bytes", tag + audio, audio, "aac"},
           {"ID3 tag with footer", footer + audio, audio, "aac"},
           {"tag as long as the body", tag, "", std::nullopt},
           {"MPEG audio", bytes({0xFF, 0xFB, 0x90}), bytes({0xFF, 0xFB, 0x90}), "mp3"},
           {"byte 188 not a sync", not_ts, not_ts, std::nullopt},
           {"nine bytes", Bytes("ID3abcdef"), Bytes("ID3abcdef"), std::nullopt},
           {"empty", "", "", std::nullopt},
       }) {
    Extractor x;
    EXPECT_EQ(segment_audio(x, t.segment), t.want) << t.name;
    EXPECT_EQ(x.codec, t.label) << t.name;
  }
  // A segment that cannot be recognised leaves the label open, so a later one can still set it.
  Extractor x;
  segment_audio(x, "unknown");
  EXPECT_FALSE(x.codec);
  segment_audio(x, bytes({0xFF, 0xFB}));
  EXPECT_EQ(x.codec, "mp3");
}

// ffmpeg cuts one encoded stream into segments; our audio of those
// segments decodes to the stream's own samples.
class SegmentsOfFfmpeg : public ::testing::Test {
 protected:
  // ASSERT_EQ leaves only this helper, so a test carries on after a failed command and then fails
  // on its missing files.
  void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"});
    auto r = kal::test::run_process(args, kal::test::isolated_env(dir_.path()), std::chrono::seconds(120));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The files of `dir` named *.`extension`, in name order.
  std::vector<fs::path> files(const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == extension) out.push_back(e.path());
    // The iterator's order is unspecified and the numbers are not padded. Comparing lengths first
    // puts "2" before "10"; plain text order would join the segments wrongly.
    std::sort(out.begin(), out.end(), [](const fs::path& l, const fs::path& r) {
      const auto ls = l.stem().string(), rs = r.stem().string();
      return ls.size() != rs.size() ? ls.size() < rs.size() : ls < rs;
    });
    return out;
  }
  // All segments pass through one extractor, as they would when a station plays, and the joined
  // audio is decoded and compared with the decoded source.
  void expect_same_sound(const fs::path& source, const std::vector<fs::path>& segments, std::string_view label,
                         const std::string& extension) {
    // Several segments are required so that the joins between them are really tested.
    ASSERT_GE(segments.size(), 3u);
    Extractor x;
    Bytes all;
    for (const auto& s : segments) {
      all += segment_audio(x, kal::test::read_file(s));
      EXPECT_TRUE(x.pes.empty());
    }
    EXPECT_EQ(x.codec, label);
    const auto ours = dir_.path() / ("ours" + extension);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffmpeg reads it.
    std::ofstream(ours, std::ios::binary) << all;
    std::string error;
    const auto want = kal::test::ffmpeg_s32le(source, &error);
    ASSERT_FALSE(want.empty()) << error;
    const auto got = kal::test::ffmpeg_s32le(ours, &error);
    // The sizes are compared first, and the contents through a plain bool, so a failure does not
    // print whole buffers of samples.
    ASSERT_EQ(got.size(), want.size()) << error;
    EXPECT_TRUE(got == want);
  }
  kal::test::TempDir dir_;
};

TEST_F(SegmentsOfFfmpeg, AacAndMp3InTransportStreams) {
  const auto aac = dir_.path() / "x.aac", mp3 = dir_.path() / "x.mp3";
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=7:r=44100", "-ac", "2", "-c:a", "aac", "-b:a", "128k", aac.string()});
  // Without a Xing frame or an ID3 tag the file holds audio frames alone. A Xing frame can carry
  // encoder delay, which a decoder may use to trim samples, and the two decodes could then differ.
  ffmpeg({"-f", "lavfi", "-i", "sine=f=330:d=7:r=44100", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
          "-id3v2_version", "0", mp3.string()});
  struct Case {
    fs::path source;
    std::string name;
    std::vector<std::string> extra;
    std::string_view label;
  };
  for (const auto& c : std::initializer_list<Case>{
           {aac, "aac", {}, "aac"},
           {mp3, "mp3", {}, "mp3"},
           {aac, "video", {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:d=7"}, "aac"},
       }) {
    SCOPED_TRACE(c.name);
    const auto out = dir_.path() / c.name;
    fs::create_directories(out);
    std::vector<std::string> args = c.extra;
    args.insert(args.end(), {"-i", c.source.string()});
    // The extra options name the test picture as input 0, so the source becomes input 1. They must
    // come before the source's own -i, because -f lavfi applies to the next input only.
    if (!c.extra.empty()) args.insert(args.end(), {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video"});
    args.insert(args.end(), {"-c:a", "copy", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                             "-hls_segment_filename", (out / "%d.ts").string(), (out / "index.m3u8").string()});
    ffmpeg(args);
    expect_same_sound(c.source, files(out, ".ts"), c.label, c.source.extension().string());
  }
}

TEST_F(SegmentsOfFfmpeg, PackedAudioWithId3Tags) {
  const auto aac = dir_.path() / "x.aac", mp3 = dir_.path() / "x.mp3";
  ffmpeg({"-f", "lavfi", "-i", "sine=f=550:d=7:r=48000", "-c:a", "aac", "-b:a", "96k", aac.string()});
  ffmpeg({"-f", "lavfi", "-i", "sine=f=660:d=7:r=44100", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
          "-id3v2_version", "0", mp3.string()});
  struct Case {
    fs::path source;
    std::string format, options;
    std::string_view label;
  };
  for (const auto& c : std::initializer_list<Case>{
           {aac, "adts", "write_id3v2=1", "aac"},
           {mp3, "mp3", "write_xing=0", "mp3"},
       }) {
    SCOPED_TRACE(c.format);
    const auto out = dir_.path() / c.format;
    fs::create_directories(out);
    ffmpeg({"-i", c.source.string(), "-map", "0:a", "-c:a", "copy", "-f", "segment", "-segment_time", "2", "-segment_format",
            c.format, "-segment_format_options", c.options, "-segment_list", (out / "live.m3u8").string(),
            (out / "%d.seg").string()});
    const auto segments = files(out, ".seg");
    ASSERT_FALSE(segments.empty());
    // This proves that ffmpeg did write a tag; without one the test would pass and the removal of
    // tags would go untested.
    EXPECT_EQ(kal::test::read_file(segments.front()).substr(0, 3), "ID3");
    expect_same_sound(c.source, segments, c.label, c.source.extension().string());
  }
}

}  // namespace
