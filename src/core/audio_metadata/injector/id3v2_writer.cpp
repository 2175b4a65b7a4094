/*
 * Rebuilds an ID3v2.3 or ID3v2.4 tag in memory: the old tag is cut into raw frames, the frames an
 * edit names are replaced, and the list is serialised again with zero padding. Untouched frames
 * pass through with their id, flags and bytes, while replaced ones move to the end. The version
 * found in the old tag governs text encodings, size fields and the choice of year frame. One entry
 * point adds a fixed padding, the other pads to an exact size or reports that the tag does not
 * fit. Afterwards an ID3v1 block can be refreshed from the new bytes. Errors come back as values
 * and no file is touched here.
 */
#include "core/audio_metadata/injector/id3v2_writer.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>

#include "core/audio_metadata/tag_format/id3v2.hpp"

namespace kal::core::audio_metadata::injector::id3v2_writer {
namespace id3v2 = tag_format::id3v2;

namespace {

// A tag size has four bytes of 7 bits each, so it must stay below 2^28, or 268435456.
constexpr std::uint64_t size_limit = std::uint64_t{1} << 28;

std::uint32_t be32(std::span<const std::uint8_t> b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Reads 7 bits per byte and ignores the top one, which ID3v2 keeps clear so that a size never
// looks like an MPEG sync. Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
std::uint32_t synchsafe(std::span<const std::uint8_t> b) {
  return std::uint32_t{b[0] & 0x7Fu} << 21 | std::uint32_t{b[1] & 0x7Fu} << 14 |
         std::uint32_t{b[2] & 0x7Fu} << 7 | (b[3] & 0x7Fu);
}

// Bits above the 28th are dropped, so the value must be below size_limit; encode() checks the
// total first.
void put_synchsafe(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>((v >> 21) & 0x7F));
  out.push_back(static_cast<std::uint8_t>((v >> 14) & 0x7F));
  out.push_back(static_cast<std::uint8_t>((v >> 7) & 0x7F));
  out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Code points of a UTF-8 text; an invalid sequence gives U+FFFD.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    // Number of continuation bytes after the lead byte; `cp` starts with the payload bits of the
    // lead. For C3 A9 it starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    int extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      out.push_back(0xFFFD), ++i;
      continue;
    }
    // A sequence cut short by the end of the text is invalid, and the loop below then reads
    // nothing past it.
    bool ok = i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (next & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // Moves on by one byte only, so a valid character right after a broken lead byte is still
      // read.
      out.push_back(0xFFFD), ++i;
      continue;
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

bool all_latin1(const std::vector<char32_t>& cps) {
  return std::all_of(cps.begin(), cps.end(), [](char32_t c) { return c <= 0xFF; });
}

// Prefers one byte per character (0) when every code point fits. Otherwise version 4 gets UTF-8
// (3) and version 3 gets UTF-16 with a byte order mark (1), because ID3v2.3 has no UTF-8 encoding.
std::uint8_t encoding_for(std::uint8_t version, const std::vector<char32_t>& cps) {
  if (all_latin1(cps)) return 0;
  return version == 4 ? 3 : 1;
}

// The text in `encoding` (0, 1 with its FF FE mark, or 3), no terminator.
void put_text(Bytes& out, std::uint8_t encoding, std::string_view text, const std::vector<char32_t>& cps) {
  if (encoding == 0) {
    for (const char32_t c : cps) out.push_back(static_cast<std::uint8_t>(c));
  } else if (encoding == 3) {
    out.insert(out.end(), text.begin(), text.end());
  } else {
    out.push_back(0xFF), out.push_back(0xFE);
    auto unit = [&](std::uint16_t u) {
      out.push_back(static_cast<std::uint8_t>(u & 0xFF));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (const char32_t c : cps) {
      if (c > 0xFFFF) {
        // Code points above FFFF become two units. U+1F3B5 leaves F3B5 after the subtraction,
        // giving D83C and DFB5, stored as 3C D8 B5 DF.
        const char32_t v = c - 0x10000;
        unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
        unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
      } else {
        unit(static_cast<std::uint16_t>(c));
      }
    }
  }
}

// UTF-16 text ends with a zero unit of two bytes, the other encodings written here with a single
// zero byte.
void put_terminator(Bytes& out, std::uint8_t encoding) {
  out.push_back(0);
  if (encoding == 1) out.push_back(0);
}

void remove_frames(FrameList& list, std::uint32_t id) {
  std::erase_if(list.frames, [id](const RawFrame& f) { return f.id == id; });
}

// All frames with this id go before one new frame is added, so duplicates do not survive a set. An
// edit that is neither Keep nor Set only removes.
void apply_text(FrameList& list, std::uint32_t id, const TextEdit& edit) {
  if (is_keep(edit)) return;
  remove_frames(list, id);
  if (const auto* set = std::get_if<Set<std::string>>(&edit))
    list.frames.push_back(text_frame(list.version, id, set->value));
}

std::optional<std::uint16_t> parse_number(std::string_view text) {
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  // std::from_chars does not accept a leading plus sign, so "+7" needs it taken off.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number within 16 bits: "3a" stops early and 70000 is out of range,
  // and both give none.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Value of one half of a pair after the edit: the old one under Keep, the new one under Set,
// otherwise none.
std::optional<std::uint16_t> edited(const NumberEdit& edit, std::optional<std::uint16_t> old) {
  if (is_keep(edit)) return old;
  if (const auto* set = std::get_if<Set<std::uint16_t>>(&edit)) return set->value;
  return std::nullopt;
}

// The texts are copies, but `data` is a view into the frame it was decoded from and ends with that
// frame.
struct Apic {
  std::string mime_type;
  std::uint8_t picture_type = 0;
  std::string description;
  std::span<const std::uint8_t> data;
};

bool valid_utf16(std::span<const std::uint8_t> b, bool big_endian) {
  bool pending_high = false;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    const std::uint16_t u = big_endian ? static_cast<std::uint16_t>(b[i] << 8 | b[i + 1])
                                       : static_cast<std::uint16_t>(b[i + 1] << 8 | b[i]);
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    // A low surrogate must directly follow a high one and may appear nowhere else, so the two
    // flags have to agree. For D83C DFB5 the first unit sets pending_high and the second, being
    // low, matches it.
    if (pending_high != low) return false;
    pending_high = high;
  }
  // A high surrogate at the very end has no partner and makes the text invalid.
  return !pending_high;
}

std::optional<Apic> decode_apic(std::span<const std::uint8_t> body) {
  if (body.size() < 2) return std::nullopt;
  const std::uint8_t encoding = body[0];
  if (encoding > 3) return std::nullopt;
  const auto mime_end = std::find(body.begin() + 1, body.end(), 0);
  // A zero must end the MIME type and at least one byte, the picture type, must follow it.
  if (mime_end == body.end() || mime_end + 1 == body.end()) return std::nullopt;
  Apic apic;
  apic.mime_type = id3v2::decode_string(0, std::span(body.begin() + 1, mime_end));
  std::size_t pos = static_cast<std::size_t>(mime_end - body.begin()) + 1;
  apic.picture_type = body[pos++];
  const std::size_t start = pos;
  std::size_t end = 0;
  std::size_t after = 0;
  if (encoding == 0 || encoding == 3) {
    const auto zero = std::find(body.begin() + static_cast<std::ptrdiff_t>(start), body.end(), 0);
    if (zero == body.end()) return std::nullopt;
    end = static_cast<std::size_t>(zero - body.begin());
    after = end + 1;
  } else {
    std::size_t i = start;
    while (i + 1 < body.size() && !(body[i] == 0 && body[i + 1] == 0)) i += 2;
    if (i + 1 >= body.size()) return std::nullopt;
    end = i;
    after = i + 2;
    auto desc = body.subspan(start, end - start);
    // Encoding 2 is big-endian without a mark. Encoding 1 follows its mark and is read as
    // little-endian here when there is none. `desc` loses the mark only for this check; the
    // decoding below receives it in full.
    bool big_endian = encoding == 2;
    if (encoding == 1 && desc.size() >= 2) {
      if (desc[0] == 0xFE && desc[1] == 0xFF)
        big_endian = true, desc = desc.subspan(2);
      else if (desc[0] == 0xFF && desc[1] == 0xFE)
        desc = desc.subspan(2);
    }
    if (!valid_utf16(desc, big_endian)) return std::nullopt;
  }
  apic.description = id3v2::decode_string(encoding, body.subspan(start, end - start));
  // Everything after the terminator is the image, which may be empty.
  apic.data = body.subspan(after);
  return apic;
}

// The APIC body up to the description: encoding, MIME type, picture type.
Bytes apic_head(std::uint8_t encoding, const std::string& mime_type, std::uint8_t picture_type,
                std::size_t reserve) {
  Bytes body;
  body.reserve(reserve + mime_type.size() + 8);
  body.push_back(encoding);
  // The MIME type is written as one byte per code point whatever `encoding` says, since that byte
  // applies to the description; decode_apic() reads it back the same way.
  for (const char32_t c : code_points(mime_type)) body.push_back(static_cast<std::uint8_t>(c));
  body.push_back(0);
  body.push_back(picture_type);
  return body;
}

}  // namespace

std::optional<std::uint64_t> declared_tag_size(std::span<const std::uint8_t> header) {
  if (header.size() < 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3') return std::nullopt;
  // The size field leaves out the 10-byte header, and also the 10-byte footer that flag 0x10
  // announces. A field of 257 gives 267 bytes, or 277 with a footer.
  std::uint64_t size = std::uint64_t{synchsafe(header.subspan(6, 4))} + 10;
  if (header[5] & 0x10) size += 10;
  return size;
}

// Splits a tag into frames without interpreting their contents. Problems in the header are errors,
// whereas a frame that does not fit ends the list and the frames before it are kept.
Result<FrameList> read_frames(std::span<const std::uint8_t> tag) {
  if (tag.size() < 10 || tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3') return fail("en-tête ID3v2 absent");
  const std::uint8_t version = tag[3];
  if (version != 3 && version != 4) return fail(fmt::format("version ID3v2.{} non prise en charge", version));
  const std::uint8_t flags = tag[5];
  if (flags & 0x80) return fail("tag désynchronisé : réécriture non prise en charge");
  // The smaller of the declared and the supplied size, and never below 10, which the subtractions
  // further down rely on. A footer lies outside it.
  const std::size_t extent = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::uint64_t{synchsafe(tag.subspan(6, 4))} + 10, tag.size()));
  std::size_t pos = 10;
  if (flags & 0x40) {
    if (extent < 14) return fail("en-tête étendu tronqué");
    // Version 4 stores a synchsafe size that includes its own four bytes; version 3 stores a plain
    // one that does not, hence the + 4. The extended header is skipped and not kept in the list.
    const std::uint64_t ext = version == 4 ? std::uint64_t{synchsafe(tag.subspan(10, 4))}
                                           : std::uint64_t{be32(tag.subspan(10, 4))} + 4;
    if (ext > extent - 10) return fail("en-tête étendu incohérent");
    pos += static_cast<std::size_t>(ext);
  }
  FrameList list;
  list.version = version;
  while (pos + 10 <= extent) {
    // Frame ids do not start with a zero byte, so this is where the padding begins.
    if (tag[pos] == 0) break;
    const auto header = tag.subspan(pos, 10);
    // Version 4 uses synchsafe frame sizes and version 3 plain ones. Bytes 00 00 02 01 mean 257 in
    // the first and 513 in the second.
    const std::uint64_t size = version == 4 ? synchsafe(header.subspan(4, 4)) : be32(header.subspan(4, 4));
    if (size > extent - pos - 10) break;
    RawFrame frame;
    frame.id = be32(header.subspan(0, 4));
    frame.flags = static_cast<std::uint16_t>(header[8] << 8 | header[9]);
    // Copied, so the list does not depend on the old tag's buffer once this returns.
    frame.data.assign(tag.begin() + static_cast<std::ptrdiff_t>(pos + 10),
                      tag.begin() + static_cast<std::ptrdiff_t>(pos + 10 + size));
    list.frames.push_back(std::move(frame));
    pos += 10 + static_cast<std::size_t>(size);
  }
  return list;
}

// Builds the body as an encoding byte and the text without terminator. The frame's flags keep
// their default value.
RawFrame text_frame(std::uint8_t version, std::uint32_t id, std::string_view text) {
  const auto cps = code_points(text);
  const std::uint8_t encoding = encoding_for(version, cps);
  RawFrame frame;
  frame.id = id;
  frame.data.push_back(encoding);
  put_text(frame.data, encoding, text, cps);
  return frame;
}

// Track and disc frames hold "number/total" in one text, so editing one half means reading the
// other first. Setting the total to 20 on "3/12" reads 3 and 12 and writes "3/20".
void apply_pair(FrameList& list, std::uint32_t id, const NumberEdit& number, const NumberEdit& total) {
  if (is_keep(number) && is_keep(total)) return;
  std::optional<std::uint16_t> old_number;
  std::optional<std::uint16_t> old_total;
  const auto first =
      std::find_if(list.frames.begin(), list.frames.end(), [id](const RawFrame& f) { return f.id == id; });
  if (first != list.frames.end() && !first->data.empty()) {
    // Every encoding is read, UTF-16 included, so a kept half survives.
    const std::string text =
        id3v2::strip_trailing_nulls(id3v2::decode_string(first->data[0], std::span(first->data).subspan(1)));
    const std::string_view view = text;
    const auto slash = view.find('/');
    // Without a slash, `slash` is npos and substr() takes the whole text, so "3" gives the number
    // 3 and no total.
    old_number = parse_number(view.substr(0, slash));
    if (slash != std::string_view::npos) {
      const std::string_view rest = view.substr(slash + 1);
      old_total = parse_number(rest.substr(0, rest.find('/')));
    }
  }
  const auto n = edited(number, old_number);
  const auto t = edited(total, old_total);
  // The old halves have been copied out as numbers by now; `first` is no longer valid after this.
  remove_frames(list, id);
  if (n && t)
    list.frames.push_back(text_frame(list.version, id, fmt::format("{}/{}", *n, *t)));
  else if (n)
    list.frames.push_back(text_frame(list.version, id, fmt::format("{}", *n)));
  else if (t)
    list.frames.push_back(text_frame(list.version, id, fmt::format("0/{}", *t)));
}

// Applies text first, then the number pairs, then the images. If an image id is unknown, it
// returns an error with the text edits already in the list; both callers in this file then discard
// the list.
InjectResult<void> apply_edit(FrameList& list, const TagEdit& edit) {
  const std::uint8_t v = list.version;
  apply_text(list, frame_id("TIT2"), edit.title);
  apply_text(list, frame_id("TPE1"), edit.artist);
  apply_text(list, frame_id("TALB"), edit.album);
  apply_text(list, frame_id("TPE2"), edit.album_artist);
  apply_text(list, frame_id("TCON"), edit.genre);
  apply_text(list, frame_id("TCOM"), edit.composer);
  if (!is_keep(edit.year)) {
    // Both year frames are removed whatever the version, so a leftover from the other version
    // cannot contradict the new year.
    remove_frames(list, frame_id("TYER"));
    remove_frames(list, frame_id("TDRC"));
    if (const auto* set = std::get_if<Set<std::string>>(&edit.year))
      list.frames.push_back(text_frame(v, frame_id(v == 4 ? "TDRC" : "TYER"), set->value));
  }
  if (!is_keep(edit.comment)) {
    remove_frames(list, frame_id("COMM"));
    if (const auto* set = std::get_if<Set<std::string>>(&edit.comment)) {
      const auto cps = code_points(set->value);
      const std::uint8_t encoding = encoding_for(v, cps);
      RawFrame frame;
      frame.id = frame_id("COMM");
      // The three bytes after the encoding are the comment's language code.
      frame.data = {encoding, 'X', 'X', 'X'};
      // An empty description still has its byte order mark in UTF-16. The frame then begins 01 58
      // 58 58 FF FE 00 00, and put_text() adds a second mark for the comment itself.
      if (encoding == 1) frame.data.push_back(0xFF), frame.data.push_back(0xFE);
      put_terminator(frame.data, encoding);
      put_text(frame.data, encoding, set->value, cps);
      list.frames.push_back(std::move(frame));
    }
  }
  apply_pair(list, frame_id("TRCK"), edit.track_number, edit.total_tracks);
  apply_pair(list, frame_id("TPOS"), edit.disc_number, edit.total_discs);

  if (edit.images.is_keep()) return {};
  // Ids paired with decoded pictures whose data still points into list.frames.
  std::vector<std::pair<std::string, Apic>> listed;
  std::vector<ExistingImage> existing;
  for (const RawFrame& frame : list.frames) {
    if (frame.id != frame_id("APIC")) continue;
    auto apic = decode_apic(frame.data);
    if (!apic) continue;
    std::string id = picture_id(apic->data);
    existing.push_back(ExistingImage{id, apic->description, apic->picture_type});
    listed.emplace_back(std::move(id), std::move(*apic));
  }
  const auto slots = edit.images.resolve(existing);
  // No slots means there is nothing to change, and the picture frames stay as they are.
  if (!slots) return {};
  std::vector<RawFrame> pictures;
  bool front_written = false;
  for (const ImageSlot& slot : *slots) {
    std::string mime_type;
    std::span<const std::uint8_t> data;
    if (const auto* known = std::get_if<ExistingSource>(&slot.source)) {
      // Searched from the end, so when several pictures share an id the last one supplies the MIME
      // type and data.
      const auto match = std::find_if(listed.rbegin(), listed.rend(),
                                      [&](const auto& entry) { return entry.first == known->id; });
      if (match == listed.rend())
        return std::unexpected(InjectError::cannot_apply("image introuvable dans le fichier : " + known->id));
      mime_type = match->second.mime_type;
      data = match->second.data;
    } else {
      const auto& prepared = std::get<PreparedSource>(slot.source);
      mime_type = prepared.mime_type;
      data = prepared.bytes;
    }
    std::uint8_t type = slot.picture_type;
    if (type == 3) {
      // Only the first slot of type 3 stays a front cover; later ones become type 0, "other".
      if (front_written) type = 0;
      front_written = true;
    }
    const auto cps = code_points(slot.description);
    const std::uint8_t encoding = encoding_for(v, cps);
    RawFrame frame;
    frame.id = frame_id("APIC");
    // Upper bound for the rest of the frame: a UTF-8 byte never takes more than two bytes in
    // UTF-16, and 4 covers the mark and the terminator.
    frame.data = apic_head(encoding, mime_type, type, data.size() + slot.description.size() * 2 + 4);
    put_text(frame.data, encoding, slot.description, cps);
    put_terminator(frame.data, encoding);
    frame.data.insert(frame.data.end(), data.begin(), data.end());
    pictures.push_back(std::move(frame));
  }
  // Must wait until the new frames hold their own copies: the pictures in `listed` are views into
  // the frames erased here.
  remove_frames(list, frame_id("APIC"));
  for (RawFrame& frame : pictures) list.frames.push_back(std::move(frame));
  return {};
}

// 10 bytes for the tag header and 10 for each frame header, without padding. It has to match what
// encode() writes, since rewrite_sized() derives its padding from it.
std::uint64_t encoded_size(const FrameList& list) {
  std::uint64_t size = 10;
  for (const RawFrame& frame : list.frames) size += 10 + frame.data.size();
  return size;
}

InjectResult<Bytes> encode(const FrameList& list, std::size_t padding) {
  const std::uint64_t total = encoded_size(list) + padding;
  auto too_large = [](std::uint64_t size) {
    return std::unexpected(InjectError::cannot_apply(
        fmt::format("tag ID3v2 de {} octets : la taille ne tient pas sur 28 bits", size)));
  };
  // The size field leaves out the header. As each frame is smaller than the tag, this check also
  // covers the synchsafe frame sizes.
  if (total - 10 >= size_limit) return too_large(total);
  Bytes out;
  out.reserve(static_cast<std::size_t>(total));
  // The flags byte is 0: the tag is written with no extended header, footer or unsynchronisation,
  // whatever the old one had.
  out.insert(out.end(), {'I', 'D', '3', list.version, 0, 0});
  // Padding counts in the declared size. One frame of 5 data bytes with 100 bytes of padding makes
  // 125 bytes in total and a size field of 115.
  put_synchsafe(out, static_cast<std::uint32_t>(total - 10));
  for (const RawFrame& frame : list.frames) {
    put_be32(out, frame.id);
    if (list.version == 4)
      put_synchsafe(out, static_cast<std::uint32_t>(frame.data.size()));
    else
      put_be32(out, static_cast<std::uint32_t>(frame.data.size()));
    out.push_back(static_cast<std::uint8_t>(frame.flags >> 8));
    out.push_back(static_cast<std::uint8_t>(frame.flags & 0xFF));
    out.insert(out.end(), frame.data.begin(), frame.data.end());
  }
  // Adds the padding as zeros, which read_frames() recognises as the end of the frames.
  out.resize(static_cast<std::size_t>(total), 0);
  return out;
}

// Without an old tag it starts from a default FrameList, whose version then applies to all the new
// frames.
InjectResult<Bytes> rewrite(std::optional<std::span<const std::uint8_t>> old_tag, const TagEdit& edit) {
  FrameList list;
  if (old_tag) {
    auto read = read_frames(*old_tag);
    if (!read) return std::unexpected(InjectError::malformed(read.error()));
    list = std::move(*read);
  }
  if (auto applied = apply_edit(list, edit); !applied) return std::unexpected(applied.error());
  return encode(list, fresh_padding);
}

// Produces exactly `target` bytes, header included, so the result can take the place of a region
// of that size. Needing 3000 bytes with a target of 4096 gives 1096 bytes of padding.
InjectResult<std::optional<Bytes>> rewrite_sized(std::span<const std::uint8_t> old_tag, const TagEdit& edit,
                                                 std::uint64_t target) {
  auto read = read_frames(old_tag);
  if (!read) return std::unexpected(InjectError::malformed(read.error()));
  FrameList list = std::move(*read);
  if (auto applied = apply_edit(list, edit); !applied) return std::unexpected(applied.error());
  const std::uint64_t needed = encoded_size(list);
  // An empty optional is not an error: the edit is valid but the tag is larger than the target,
  // while a refused edit or unreadable tag comes back as unexpected.
  if (target < needed) return std::optional<Bytes>();
  auto bytes = encode(list, static_cast<std::size_t>(target - needed));
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<Bytes>(std::move(*bytes));
}

// Refreshes the fixed 128-byte ID3v1 block from the new tag so that both agree. Returns false,
// with the block unchanged, when it lacks the TAG mark or the new tag does not parse. The last
// byte, the genre number, is left alone.
bool sync_trailing_id3v1(std::span<std::uint8_t> block, std::span<const std::uint8_t> new_tag) {
  if (block.size() != 128 || block[0] != 'T' || block[1] != 'A' || block[2] != 'G') return false;
  const auto tag = id3v2::parse(new_tag);
  if (!tag) return false;
  const auto tags = id3v2::to_audio_tags(*tag);
  auto fill = [&](std::size_t offset, std::size_t length, const std::optional<std::string>& text) {
    // Cleared first, so a shorter or absent text leaves no remains of the old one.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(offset),
              block.begin() + static_cast<std::ptrdiff_t>(offset + length), 0);
    if (!text) return;
    std::size_t i = 0;
    for (const char32_t c : code_points(*text)) {
      // Text is cut at the field's width and a full field has no terminator. A year of
      // "2024-05-01" is stored as "2024".
      if (i == length) break;
      // ID3v1 text is one byte per character, so anything beyond Latin-1 becomes a question mark.
      block[offset + i++] = c > 0xFF ? '?' : static_cast<std::uint8_t>(c);
    }
  };
  fill(3, 30, tags.title);
  fill(33, 30, tags.artist);
  fill(63, 30, tags.album);
  fill(93, 4, tags.year);
  const auto track = tags.track_number;
  // The track number has a single byte, and 0 there means none. In this ID3v1.1 form the comment
  // gives up two bytes: a zero at 125 marks the form and 126 holds the number.
  if (track && *track >= 1 && *track <= 255) {
    fill(97, 28, tags.comment);
    block[125] = 0;
    block[126] = static_cast<std::uint8_t>(*track);
  } else {
    // Without a usable track number the comment takes all 30 bytes, which also overwrites an old
    // track number.
    fill(97, 30, tags.comment);
  }
  return true;
}

}  // namespace kal::core::audio_metadata::injector::id3v2_writer
