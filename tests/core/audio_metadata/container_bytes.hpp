/*
 * Turns lists of blocks or nested atoms into file bytes and reads such bytes back, so that a test
 * can make an input and inspect an output without the code under test. On the FLAC side flac_file
 * and parse_flac are opposites; on the MP4 side atoms are nested from the inside out and found
 * again from the top down. with_items does both, walking to "moov" and then rebuilding it. Offsets
 * in the results hold only for the byte vector they were read from.
 */
#pragma once
// FLAC blocks and MP4 atoms built and walked byte by byte in the tag writer
// tests and benchmarks (the files there are well formed), and
// deterministic noise.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/dsd_writer.hpp"

namespace kal::test::containers {
using kal::test::ByteVector;

// type leaves out the flag for the last block, so two blocks compare equal even when only one of
// them ended its chain.
struct Block {
  int type = 0;
  ByteVector body;
  bool operator==(const Block&) const = default;
};

struct Flac {
  std::vector<Block> blocks;
  std::uint64_t audio_offset = 0;
};

// Our own walk of the block chain (the files here are well formed).
inline Flac parse_flac(const ByteVector& bytes) {
  Flac f;
  // Starts behind the four-byte marker. In each block header the top bit of the first byte marks
  // the last block, the other seven are the type, and three bytes give the body size, high byte
  // first: 00 01 02 is 258, so p moves on by 262.
  std::size_t p = 4;
  for (bool last = false; !last && p + 4 <= bytes.size();) {
    last = bytes[p] & 0x80;
    const std::size_t size = std::size_t{bytes[p + 1]} << 16 | std::size_t{bytes[p + 2]} << 8 | bytes[p + 3];
    f.blocks.push_back({bytes[p] & 0x7F, ByteVector(bytes.begin() + p + 4, bytes.begin() + p + 4 + size)});
    p += 4 + size;
  }
  f.audio_offset = p;
  return f;
}

inline ByteVector flac_file(const std::vector<Block>& blocks, const ByteVector& audio) {
  ByteVector out{'f', 'L', 'a', 'C'};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t size = blocks[i].body.size();
    // Only the final block gets the top bit: type 4 in last place is written as 0x84.
    out.push_back(static_cast<std::uint8_t>(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)));
    out.insert(out.end(), {static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                           static_cast<std::uint8_t>(size)});
    out.insert(out.end(), blocks[i].body.begin(), blocks[i].body.end());
  }
  out.insert(out.end(), audio.begin(), audio.end());
  return out;
}

inline void put_le32(ByteVector& out, std::size_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Lengths inside this block are little-endian, unlike those in the block header and the picture
// block, hence put_le32.
inline Block comment_block(const std::string& vendor, const std::vector<std::string>& fields) {
  Block b{4, {}};
  put_le32(b.body, vendor.size());
  b.body.insert(b.body.end(), vendor.begin(), vendor.end());
  put_le32(b.body, fields.size());
  for (const std::string& f : fields) {
    put_le32(b.body, f.size());
    b.body.insert(b.body.end(), f.begin(), f.end());
  }
  return b;
}

inline ByteVector noise(std::size_t size, unsigned seed) {
  // The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every
  // platform.
  std::mt19937 gen(seed);
  ByteVector bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

inline void put_be32(ByteVector& out, std::size_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline Block picture_block(std::uint32_t type, const std::string& mime, const ByteVector& data) {
  Block b{6, {}};
  put_be32(b.body, type);
  put_be32(b.body, mime.size());
  b.body.insert(b.body.end(), mime.begin(), mime.end());
  // An empty description is just its length. Width, height, colour depth and number of colours
  // follow, all zero.
  put_be32(b.body, 0);
  for (int i = 0; i < 4; ++i) put_be32(b.body, 0);
  put_be32(b.body, data.size());
  b.body.insert(b.body.end(), data.begin(), data.end());
  return b;
}

struct Box {
  std::string type;
  std::size_t offset = 0;  // of the header
  std::size_t size = 0;
  std::size_t body = 0;  // offset of the body
};

inline std::uint64_t be(const ByteVector& b, std::size_t at, int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The atoms in [from, to) (32-bit and 64-bit sizes; the files here are well formed).
inline std::vector<Box> boxes(const ByteVector& b, std::size_t from, std::size_t to) {
  std::vector<Box> out;
  while (from + 8 <= to) {
    Box x{std::string(b.begin() + from + 4, b.begin() + from + 8), from, be(b, from, 4), from + 8};
    // Size 1 means that the real size is in the eight bytes after the type, so the body starts 16
    // bytes in instead of 8.
    if (x.size == 1) x.size = be(b, from + 8, 8), x.body = from + 16;
    // Size 0 means that the atom reaches to the end of the enclosing range.
    if (x.size == 0) x.size = to - from;
    out.push_back(x);
    from += x.size;
  }
  return out;
}

inline std::optional<Box> find(const std::vector<Box>& list, const std::string& type) {
  for (const Box& x : list)
    if (x.type == type) return x;
  return std::nullopt;
}

inline std::vector<Box> children(const ByteVector& b, const Box& x) {
  // "meta" has four bytes of version and flags before its first child; read as an atom header,
  // they would throw the walk off.
  const std::size_t start = x.type == "meta" ? x.body + 4 : x.body;
  return boxes(b, start, x.offset + x.size);
}

// The atom at the end of `path` from the top level.
inline std::optional<Box> at_path(const ByteVector& b, const std::vector<std::string>& path) {
  std::vector<Box> list = boxes(b, 0, b.size());
  std::optional<Box> found;
  for (const std::string& type : path) {
    found = find(list, type);
    if (!found) return std::nullopt;
    list = children(b, *found);
  }
  return found;
}

inline ByteVector bytes_of(const ByteVector& b, const Box& x) {
  return ByteVector(b.begin() + x.offset, b.begin() + x.offset + x.size);
}

// type has to be four characters long, since the size counts exactly eight bytes of header.
inline ByteVector atom(const std::string& type, const ByteVector& body) {
  ByteVector out;
  const std::size_t size = body.size() + 8;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline ByteVector cat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline ByteVector text(const std::string& s) {
  return ByteVector(s.begin(), s.end());
}

// The eight bytes before the value are its type and a zero locale. A value of 3 bytes makes a
// "data" atom of 19 bytes and an item of 27.
inline ByteVector item(const std::string& code, std::uint8_t type, const ByteVector& value) {
  return atom(code, atom("data", cat({ByteVector{0, 0, 0, type, 0, 0, 0, 0}, value})));
}

inline const ByteVector hdlr = atom("hdlr", cat({ByteVector(8, 0), text("mdirappl"), ByteVector(9, 0)}));

// `file` (its "moov" last) with "udta" replaced by one holding a "meta"
// with these items, then `more_udta`; "moov" keeps its other children.
inline ByteVector with_items(const ByteVector& file, const ByteVector& items,
                             const ByteVector& more_udta = {}) {
  const Box moov = *at_path(file, {"moov"});
  // The copied children keep their order and the new "udta" goes last. Bytes before "moov" do not
  // move, so chunk offsets in those children still point at the same audio; bytes after "moov" are
  // not copied, which is why it has to be last.
  ByteVector body;
  for (const Box& c : children(file, moov))
    if (c.type != "udta") body = cat({body, bytes_of(file, c)});
  const ByteVector meta = atom("meta", cat({ByteVector(4, 0), hdlr, atom("ilst", items)}));
  body = cat({body, atom("udta", cat({meta, more_udta}))});
  return cat({ByteVector(file.begin(), file.begin() + moov.offset), atom("moov", body)});
}

inline ByteVector ilst_body(const ByteVector& file) {
  // The file must have all four atoms, as the result is dereferenced at once.
  const Box ilst = *at_path(file, {"moov", "udta", "meta", "ilst"});
  return ByteVector(file.begin() + ilst.body, file.begin() + ilst.offset + ilst.size);
}

}  // namespace kal::test::containers
