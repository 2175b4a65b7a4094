// Seed inputs for the fuzz targets: tagged DSF and DSDIFF files, bare
// ID3v2 tags, the playback readers' files, and minimal FLAC and MP4 files
// for the tag writers.
// Usage: make_seeds ID3V2_DIR DSD_DIR DSD_READER_DIR [TAG_WRITER_DIR]
#include <cstdio>
#include <filesystem>

#include "dsd_reader_seeds.hpp"
#include "support/dsd_writer.hpp"
#include "support/id3_bytes.hpp"

namespace {
using namespace kal::test;
namespace fs = std::filesystem;

void seed(const fs::path& file, const ByteVector& bytes) { write_bytes(file, bytes); }

// Puts one selector byte before the file. Calls nest from the inside out: with_kind(4,
// with_kind(1, file)) gives 4, 1, then the file.
ByteVector with_kind(std::uint8_t kind, const ByteVector& file) {
  ByteVector out{kind};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// Little-endian, as FLAC comments store their lengths, unlike the big-endian numbers elsewhere in
// FLAC: 16 becomes 10 00 00 00.
ByteVector le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// A block header is the type byte and a 24-bit big-endian body length, so a 64-byte body gives 00
// 00 40. The body must stay below 16 MiB, as higher length bits are cut off.
ByteVector flac_block(std::uint8_t type, const ByteVector& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return id3::cat({ByteVector{type, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                              static_cast<std::uint8_t>(n)},
                   body});
}

// STREAMINFO, a comment, a picture, padding and fake frames.
ByteVector minimal_flac() {
  // 14 set bytes and 20 zeros make the 34 bytes a STREAMINFO block must have.
  const ByteVector streaminfo =
      id3::cat({ByteVector{0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0}, ByteVector(20, 0)});
  // The lengths are written by hand: 1 for the vendor "v", 2 comments, then 7 and 16 for the two
  // texts. Changing a text means changing its length too.
  const ByteVector comment = id3::cat({le32(1), id3::bytes("v"), le32(2), le32(7), id3::bytes("TITLE=T"),
                                       le32(16), id3::bytes("TRACKNUMBER=3/12")});
  // Here too the lengths must match by hand: 9 for "image/png", 1 for the description and 8 for
  // the picture data.
  const ByteVector picture = id3::cat(
      {id3::be32(3), id3::be32(9), id3::bytes("image/png"), id3::be32(1), id3::bytes("d"), id3::be32(1),
       id3::be32(1), id3::be32(24), id3::be32(0), id3::be32(8), ByteVector{0x89, 'P', 'N', 'G', 0, 0, 0, 0}});
  ByteVector frames;
  for (int i = 0; i < 20; ++i) frames.insert(frames.end(), {0xFF, 0xF8, 0x69, 0x08, 0, 0, 0, 0});
  // 0x81 is padding (type 1) with the top bit marking the last metadata block. A block added after
  // it would be read as audio.
  return id3::cat({id3::bytes("fLaC"), flac_block(0, streaminfo), flac_block(4, comment),
                   flac_block(6, picture), flac_block(0x81, ByteVector(64, 0)), frames});
}

// The size field counts its own 8-byte header: a 200-byte body gives 208.
ByteVector atom(std::string_view type, const ByteVector& body) {
  return id3::cat({id3::be32(static_cast<std::uint32_t>(body.size() + 8)), id3::bytes(type), body});
}

// An ilst entry wraps a "data" atom: four bytes ending in the value type, four zero bytes, then
// the value. One byte of text makes a 17-byte inner and a 25-byte outer atom.
ByteVector data_item(std::string_view code, std::uint8_t type, const ByteVector& value) {
  return atom(code, atom("data", id3::cat({ByteVector{0, 0, 0, type, 0, 0, 0, 0}, value})));
}

// ftyp, moov (a track down to its chunk offsets, udta/meta/ilst), free and
// mdat, "moov" first or last; the offsets point into "mdat".
ByteVector minimal_mp4(bool moov_first) {
  const ByteVector ftyp = atom("ftyp", id3::cat({id3::bytes("M4A "), id3::be32(0), id3::bytes("M4A isom")}));
  const ByteVector mdat = atom("mdat", ByteVector(200, 0x21));
  // Builds "moov" for an "mdat" that starts at the given file position. The two chunk offsets
  // point at the first audio byte, past the 8-byte header, and 100 bytes further: with "mdat" at
  // 24 they are 32 and 132.
  auto moov_for = [&](std::uint32_t mdat_at) {
    const ByteVector stco = atom(
        "stco", id3::cat({id3::be32(0), id3::be32(2), id3::be32(mdat_at + 8), id3::be32(mdat_at + 108)}));
    const ByteVector stbl = atom("stbl", id3::cat({atom("stsd", ByteVector(8, 0)), stco}));
    const ByteVector minf = atom("minf", id3::cat({atom("smhd", ByteVector(8, 0)), stbl}));
    const ByteVector hdlr =
        atom("hdlr", id3::cat({ByteVector(8, 0), id3::bytes("mdirappl"), ByteVector(9, 0)}));
    const ByteVector mdia = atom("mdia", id3::cat({atom("mdhd", ByteVector(24, 0)), minf}));
    const ByteVector trak = atom("trak", id3::cat({atom("tkhd", ByteVector(84, 0)), mdia}));
    const ByteVector ilst = atom("ilst", id3::cat({data_item("\xA9nam", 1, id3::bytes("T")),
                                                   data_item("trkn", 0, ByteVector{0, 0, 0, 3, 0, 12, 0, 0}),
                                                   data_item("covr", 14, ByteVector{0x89, 'P', 'N', 'G'})}));
    // Unlike the plain containers around it, "meta" starts with four version and flag bytes before
    // its children.
    const ByteVector meta =
        atom("meta", id3::cat({ByteVector(4, 0), hdlr, ilst, atom("free", ByteVector(16, 0))}));
    return atom("moov", id3::cat({atom("mvhd", ByteVector(100, 0)), trak, atom("udta", meta)}));
  };
  const ByteVector free = atom("free", ByteVector(56, 0));
  if (!moov_first) return id3::cat({ftyp, mdat, moov_for(static_cast<std::uint32_t>(ftyp.size())), free});
  // With "moov" first, the offsets depend on its own size. They have a fixed width, so a trial
  // build with 0 has the final size; the real position then adds "ftyp", "moov" and "free", in the
  // order they are written.
  const std::size_t moov_size = moov_for(0).size();
  return id3::cat(
      {ftyp, moov_for(static_cast<std::uint32_t>(ftyp.size() + moov_size + free.size())), free, mdat});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_seeds ID3V2_DIR DSD_DIR DSD_READER_DIR [TAG_WRITER_DIR]\n");
    return 2;
  }
  const fs::path id3_dir = argv[1], dsd_dir = argv[2], reader_dir = argv[3];
  fs::create_directories(id3_dir);
  fs::create_directories(dsd_dir);
  fs::create_directories(reader_dir);
  for (const auto& [name, bytes] : kal::fuzz::dsd_reader_seeds()) seed(reader_dir / name, bytes);

  // Bare frames without a tag header, shared by the tags below. TXXX holds UTF-16 text with byte
  // order marks, and CHAP carries a title frame inside its body.
  const ByteVector frames = id3::cat({
      id3::text_frame("TIT2", "Title"), id3::text_frame("TPE1", "A"), id3::text_frame("TRCK", "1/9"),
      id3::text_frame("TCON", "(17)Rock"), id3::text_frame("TDRC", "2004-01-01"),
      id3::frame("TXXX", id3::cat({ByteVector{1, 0xFF, 0xFE, 'K', 0, 0, 0, 0xFF, 0xFE, 'v', 0}})),
      id3::frame("COMM", id3::cat({ByteVector{0}, id3::bytes("eng"), ByteVector{0}, id3::bytes("c")})),
      id3::frame("APIC", id3::cat({ByteVector{0}, id3::bytes("image/png"), ByteVector{0, 3, 0, 0x89, 'P', 'N', 'G'}})),
      id3::frame("POPM", ByteVector{'m', 0, 128}), id3::frame("WXXX", ByteVector{0, 0, 'u'}),
      id3::frame("CHAP", id3::cat({id3::bytes("c"), ByteVector{0}, id3::be32(0), id3::be32(1), id3::be32(0),
                                   id3::be32(0), id3::text_frame("TIT2", "Ch")})),
  });
  const ByteVector v4 = id3::tag(frames, 4);
  // Flag 0x40 announces an extended header. Its size field, 6, leaves out its own four bytes, so
  // the frames start 10 bytes in.
  const ByteVector v3 = id3::tag(id3::cat({id3::be32(6), ByteVector(6, 0), frames}), 3, 0x40);
  // Flag 0x80 marks the tag as unsynchronised, where FF 00 E0 stands for FF E0.
  const ByteVector unsync = id3::tag(id3::cat({id3::frame("PRIV", ByteVector{0xFF, 0x00, 0xE0}), frames}), 4, 0x80);
  seed(id3_dir / "v4", v4);
  seed(id3_dir / "v3_extended", v3);
  seed(id3_dir / "unsync", unsync);

  DsfSpec dsf;
  dsf.sample_count = 4096 * 8;
  dsf.write_audio = false;
  dsf.metadata = v4;
  seed(dsd_dir / "dsf", with_kind(0, make_dsf(dsf)));
  // This file has texts in two places: the DIIN chunk and an ID3 chunk holding the version 3 tag.
  const ByteVector dff = make_dff({dff_version(), dff_prop(2822400, 2), dff_audio(8, 2),
                                   dff_diin({{"DIAR", "A"}, {"DITI", "T"}}), DffChunkSpec{"ID3 ", v3, {}}});
  seed(dsd_dir / "dff", with_kind(1, dff));

  // The tag writer's: container byte, edit byte, file.
  if (argc == 5) {
    const fs::path writer_dir = argv[4];
    fs::create_directories(writer_dir);
    // The 64 zero bytes go inside the tag, so they count as its padding and the audio starts after
    // them.
    ByteVector mp3 = id3::tag(id3::cat({frames, ByteVector(64, 0)}), 3);
    const ByteVector mpeg = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
    for (int i = 0; i < 40; ++i) mp3.insert(mp3.end(), mpeg.begin(), mpeg.end());
    // An ID3v1 tag is exactly 128 bytes at the very end of the file, starting with "TAG" and
    // ending with the genre number, here 17 as in the TCON frame.
    ByteVector v1(128, 0);
    v1[0] = 'T', v1[1] = 'A', v1[2] = 'G', v1[127] = 17;
    ByteVector mp3_v1 = mp3;
    mp3_v1.insert(mp3_v1.end(), v1.begin(), v1.end());
    // Each of the seven files is written once per edit byte 0 to 2, giving 21 seeds. The container
    // byte is added last because it must come first; both MP4 layouts share container 4.
    for (std::uint8_t edit = 0; edit < 3; ++edit) {
      const std::string n = std::to_string(edit);
      seed(writer_dir / ("mp3_" + n), with_kind(0, with_kind(edit, mp3)));
      seed(writer_dir / ("mp3_v1_" + n), with_kind(0, with_kind(edit, mp3_v1)));
      seed(writer_dir / ("dsf_" + n), with_kind(1, with_kind(edit, make_dsf(dsf))));
      seed(writer_dir / ("dff_" + n), with_kind(2, with_kind(edit, dff)));
      seed(writer_dir / ("flac_" + n), with_kind(3, with_kind(edit, minimal_flac())));
      seed(writer_dir / ("mp4_first_" + n), with_kind(4, with_kind(edit, minimal_mp4(true))));
      seed(writer_dir / ("mp4_last_" + n), with_kind(4, with_kind(edit, minimal_mp4(false))));
    }
  }
  return 0;
}
