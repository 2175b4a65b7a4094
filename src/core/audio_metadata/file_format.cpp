/*
 * Decodes the chunk structures of DSF (fixed layout, little-endian) and DFF (nested chunks,
 * big-endian). The DSF parsers read whole fixed-size chunks one after the other from the current
 * position. For DFF, list_chunks_in_range walks the headers of a byte range and returns offsets
 * and sizes; list_top_chunks, parse_prop and extract_diin_tags build on it and then seek to the
 * data they need. The functions share the file's position, so the DFF ones seek before they read.
 */
#include "core/audio_metadata/file_format.hpp"

#include <fmt/format.h>

#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "core/audio_metadata/text.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_metadata {
using entity::audio::AudioTags;
using entity::audio::ExtractError;
using entity::audio::ExtractResult;
using entity::audio::fail;

namespace {

// Little-endian value of `width` bytes from `at`. The caller must keep at + width within N and
// width at most 8, as nothing is checked here.
template <std::size_t N>
std::uint64_t le(const std::array<std::uint8_t, N>& b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return v;
}

// Big-endian counterpart with the same preconditions: 00 2B 11 00 gives 2822400.
template <std::size_t N>
std::uint64_t be(const std::array<std::uint8_t, N>& b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | b[at + i];
  return v;
}

template <std::size_t N>
FourCc four_cc(const std::array<std::uint8_t, N>& b, std::size_t at) {
  return {b[at], b[at + 1], b[at + 2], b[at + 3]};
}

// The five characters are the four of the id and the literal's NUL, so an id of another length
// does not compile.
constexpr FourCc cc(const char (&s)[5]) {
  return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]), static_cast<std::uint8_t>(s[2]),
          static_cast<std::uint8_t>(s[3])};
}

std::string id_text(const FourCc& id) { return utf8_lossy(std::span<const std::uint8_t>(id)); }

// a + b, or the largest value when it does not fit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  // Comparing against the remaining room cannot wrap, whereas testing a + b afterwards would need
  // the wrapped sum.
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

std::string byte_list(const FourCc& b) { return fmt::format("[{}, {}, {}, {}]", b[0], b[1], b[2], b[3]); }

namespace dsf {

ExtractResult<DsdHeader> parse_dsd_chunk(BinaryFile& file) {
  std::array<std::uint8_t, 28> b{};
  if (auto r = file.read_exact(b); !r) return fail(std::move(r.error()));
  if (four_cc(b, 0) != cc("DSD "))
    return fail(ExtractError::invalid_header("Expected DSD magic 'DSD ', got " + byte_list(four_cc(b, 0))));
  const std::uint64_t size = le(b, 4, 8);
  // The size counts the whole chunk, including its id and the size field, which is why it must
  // equal the 28 bytes read.
  if (size != 28) return fail(ExtractError::invalid_header(fmt::format("Expected DSD chunk size 28, got {}", size)));
  return DsdHeader{le(b, 12, 8), le(b, 20, 8)};
}

ExtractResult<FmtHeader> parse_fmt_chunk(BinaryFile& file) {
  std::array<std::uint8_t, 52> b{};
  if (auto r = file.read_exact(b); !r) return fail(std::move(r.error()));
  if (four_cc(b, 0) != cc("fmt "))
    return fail(ExtractError::invalid_header("Expected fmt magic 'fmt ', got " + byte_list(four_cc(b, 0))));
  const std::uint64_t size = le(b, 4, 8);
  if (size != 52) return fail(ExtractError::invalid_header(fmt::format("Expected fmt chunk size 52, got {}", size)));
  const std::uint64_t format_id = le(b, 16, 4);
  if (format_id != 0)
    return fail(ExtractError::invalid_header(
        fmt::format("Unsupported DSF format ID {} (only raw DSD = 0 is handled)", format_id)));
  FmtHeader fmt;
  fmt.channel_type = static_cast<std::uint32_t>(le(b, 20, 4));
  fmt.channel_num = static_cast<std::uint32_t>(le(b, 24, 4));
  fmt.sampling_frequency = static_cast<std::uint32_t>(le(b, 28, 4));
  fmt.bits_per_sample = static_cast<std::uint32_t>(le(b, 32, 4));
  fmt.sample_count = le(b, 36, 8);
  fmt.block_size_per_channel = static_cast<std::uint32_t>(le(b, 44, 4));
  return fmt;
}

}  // namespace dsf

namespace dff {

ExtractResult<std::vector<DffChunk>> list_top_chunks(BinaryFile& file) {
  file.seek(0);
  std::array<std::uint8_t, 16> b{};
  if (auto r = file.read_exact(b); !r) return fail(std::move(r.error()));
  if (four_cc(b, 0) != cc("FRM8"))
    return fail(ExtractError::invalid_header("Expected FRM8 magic, got " + byte_list(four_cc(b, 0))));
  if (four_cc(b, 12) != cc("DSD "))
    return fail(ExtractError::invalid_header("Expected FORM type 'DSD ', got " + byte_list(four_cc(b, 12))));
  // The form size counts from byte 12, so it includes the form type at 12 to 15, and the chunks
  // start at 16. A size of 1000 puts the end at 1012. The end is as declared and is not compared
  // with the real file size.
  return list_chunks_in_range(file, 16, saturating_add(12, be(b, 4, 8)));
}

// Reports no error of its own: whatever stops the walk, the chunks found so far are returned,
// possibly none. Callers notice damage only as a chunk they cannot find. Just the headers are
// read, so a listed chunk may still have data that cannot be read.
ExtractResult<std::vector<DffChunk>> list_chunks_in_range(BinaryFile& file, std::uint64_t start, std::uint64_t end) {
  std::vector<DffChunk> chunks;
  std::uint64_t p = start;
  // The order matters: p can be one past `end` after the pad byte of an odd last chunk, and end -
  // p would wrap then. Twelve bytes are one header, 4 of id and 8 of size.
  while (p <= end && end - p >= 12) {
    if (chunks.size() == max_chunks) {
      log::warn("DFF: more than {} chunks between {} and {}, listing stopped at {}", max_chunks, start, end, p);
      break;
    }
    file.seek(p);
    std::array<std::uint8_t, 12> h{};
    if (!file.read_exact(h)) break;
    const FourCc id = four_cc(h, 0);
    const std::uint64_t size = be(h, 4, 8);
    // The loop condition guarantees end - p is at least 12, so this cannot wrap. With end 1012 and
    // p 900, at most 100 data bytes fit.
    if (size > end - p - 12) {
      log::warn("DFF: chunk {} at {} declares size {} that overflows form end {}", id_text(id), p, size, end);
      break;
    }
    chunks.push_back(DffChunk{p + 12, size, id});
    // Chunks of odd size are followed by one pad byte that the size leaves out: 5 bytes at p 16
    // end at 33, and the next chunk starts at 34.
    p = saturating_add(p + 12 + size, size & 1);
    if (p == UINT64_MAX) break;
  }
  return chunks;
}

ExtractResult<DffProp> parse_prop(BinaryFile& file, std::uint64_t data_offset, std::uint64_t size) {
  if (size < 4) return fail(ExtractError::invalid_header("DFF: PROP chunk too small"));
  file.seek(data_offset);
  std::array<std::uint8_t, 4> type{};
  if (auto r = file.read_exact(type); !r) return fail(std::move(r.error()));
  if (type != cc("SND "))
    return fail(ExtractError::invalid_header("Expected PROP type 'SND ', got " + byte_list(type)));
  // The subchunks start behind the 4-byte type just read, while the range still ends at
  // data_offset + size.
  auto subs = list_chunks_in_range(file, data_offset + 4, saturating_add(data_offset, size));
  if (!subs) return fail(std::move(subs.error()));
  DffProp prop;
  // The order of the subchunks is free, and with a repeated id the last one counts. Without CMPR
  // the compression keeps its default "DSD ", so the file is treated as raw.
  for (const DffChunk& sub : *subs) {
    if (sub.id == cc("FS  ")) {
      std::array<std::uint8_t, 4> v{};
      file.seek(sub.data_offset);
      if (auto r = file.read_exact(v); !r) return fail(std::move(r.error()));
      prop.sample_rate = static_cast<std::uint32_t>(be(v, 0, 4));
    } else if (sub.id == cc("CHNL")) {
      std::array<std::uint8_t, 2> v{};
      file.seek(sub.data_offset);
      if (auto r = file.read_exact(v); !r) return fail(std::move(r.error()));
      prop.channels = v[1];
    } else if (sub.id == cc("CMPR")) {
      std::array<std::uint8_t, 4> v{};
      file.seek(sub.data_offset);
      if (auto r = file.read_exact(v); !r) return fail(std::move(r.error()));
      prop.compression = v;
    }
  }
  // Covers an absent FS or CHNL chunk as well as a stored zero. Callers divide by both values and
  // rely on this check.
  if (prop.sample_rate == 0 || prop.channels == 0)
    return fail(ExtractError::invalid_header("DFF: PROP missing sample_rate or channel_count"));
  return prop;
}

// Text that does not fit its chunk or cannot be read is skipped, so one bad entry does not cost
// the others. `tags` is changed only for non-empty text.
ExtractResult<void> extract_diin_tags(BinaryFile& file, std::uint64_t data_offset, std::uint64_t size,
                                      AudioTags& tags) {
  auto subs = list_chunks_in_range(file, data_offset, saturating_add(data_offset, size));
  if (!subs) return fail(std::move(subs.error()));
  for (const DffChunk& sub : *subs) {
    if (sub.size < 2) continue;
    file.seek(sub.data_offset);
    std::array<std::uint8_t, 2> length_bytes{};
    if (!file.read_exact(length_bytes)) continue;
    // The text length is first taken as 16 bits: 00 05 means five bytes follow. For 00 00 00 05
    // the first half gives 0, and the next two bytes supply the 5.
    std::uint64_t n = be(length_bytes, 0, 2);
    if (n == 0 && sub.size >= 4) {
      // The DSDIFF 1.5 document gives these texts a 32-bit count; its high
      // half reads as an empty 16-bit length.
      std::array<std::uint8_t, 2> low{};
      if (!file.read_exact(low)) continue;
      n = be(low, 0, 2);
      // Four count bytes plus the text must fit in the chunk; the short form below needs two.
      // Either way n is at most 65535, which bounds the buffer.
      if (n + 4 > sub.size) continue;
    } else if (n + 2 > sub.size) {
      continue;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    if (!file.read_exact(bytes)) continue;
    std::string text = utf8_lossy(std::span<const std::uint8_t>(bytes));
    if (text.empty()) continue;
    if (sub.id == cc("DIAR"))
      tags.artist = std::move(text);
    else if (sub.id == cc("DITI"))
      tags.title = std::move(text);
    else if (sub.id == cc("DICP"))
      tags.copyright = std::move(text);
  }
  return {};
}

ExtractResult<void> extract_id3_tags(BinaryFile& file, std::uint64_t data_offset, std::uint64_t size,
                                     AudioTags& tags) {
  // Checked before the read, so that an oversized claim does not become a buffer of that size.
  if (size > max_id3_chunk_bytes) {
    log::warn("DFF: ID3 chunk at {} declares size {} above the {} byte limit: skipped", data_offset, size,
              max_id3_chunk_bytes);
    return {};
  }
  file.seek(data_offset);
  auto bytes = file.read_vector(size);
  if (!bytes) return fail(std::move(bytes.error()));
  // Data without an ID3 header leaves `tags` as DIIN filled them; a header followed by an
  // unparsable tag is an error.
  if (bytes->size() < 10 || (*bytes)[0] != 'I' || (*bytes)[1] != 'D' || (*bytes)[2] != '3') return {};
  auto tag = tag_format::id3v2::parse(*bytes);
  if (!tag) return fail(std::move(tag.error()));
  AudioTags id3 = tag_format::id3v2::to_audio_tags(*tag);

  // Copies a value only when the ID3 tag has one, so an absent field does not erase what is
  // already in `tags`.
  const auto take = [](auto& into, auto& from) {
    if (from) into = std::move(from);
  };
  take(tags.title, id3.title);
  take(tags.artist, id3.artist);
  take(tags.album, id3.album);
  take(tags.album_artist, id3.album_artist);
  take(tags.year, id3.year);
  take(tags.genre, id3.genre);
  take(tags.track_number, id3.track_number);
  take(tags.total_tracks, id3.total_tracks);
  take(tags.disc_number, id3.disc_number);
  take(tags.composer, id3.composer);
  take(tags.bpm, id3.bpm);
  take(tags.rating, id3.rating);
  take(tags.copyright, id3.copyright);
  // Pictures are replaced as a whole list, not appended.
  if (!id3.attached_images.empty()) tags.attached_images = std::move(id3.attached_images);
  // Unlike the fields above, the version is assigned even when it is empty.
  tags.id3_version = std::move(id3.id3_version);
  return {};
}

}  // namespace dff
}  // namespace kal::core::audio_metadata
