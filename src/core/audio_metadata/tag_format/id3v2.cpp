// Tag header, frame list and frame bodies.
#include "core/audio_metadata/tag_format/id3v2.hpp"

#include <algorithm>

#include "core/audio_metadata/text.hpp"

namespace kal::core::audio_metadata::tag_format::id3v2 {
using entity::audio::ExtractError;
using entity::audio::ExtractResult;

namespace {

using Span = std::span<const std::uint8_t>;

// Needs at least four bytes and does not check. Each byte is widened before its shift, since a
// byte promoted to int could overflow when shifted by 24.
std::uint32_t read_be32(Span b) noexcept {
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

std::uint32_t read_synchsafe_at(Span b) noexcept { return read_synchsafe(b.first<4>()); }

bool is_utf16(std::uint8_t encoding) noexcept { return encoding == 1 || encoding == 2; }

// Position of the first terminator of `encoding` in `field`: one zero byte, or
// for UTF-16 two zero bytes at an even offset.
std::optional<std::size_t> find_terminator(std::uint8_t encoding, Span field) {
  if (is_utf16(encoding)) {
    // Steps by whole code units: in the little-endian bytes 41 00 00 42 the two zeros belong to
    // different characters and must not end the string.
    for (std::size_t i = 0; i + 1 < field.size(); i += 2)
      if (field[i] == 0 && field[i + 1] == 0) return i;
    return std::nullopt;
  }
  auto it = std::find(field.begin(), field.end(), 0);
  if (it == field.end()) return std::nullopt;
  return static_cast<std::size_t>(it - field.begin());
}

std::size_t terminator_size(std::uint8_t encoding) noexcept { return is_utf16(encoding) ? 2 : 1; }

std::optional<std::size_t> find_zero(Span bytes) {
  auto it = std::find(bytes.begin(), bytes.end(), 0);
  if (it == bytes.end()) return std::nullopt;
  return static_cast<std::size_t>(it - bytes.begin());
}

Bytes copy(Span bytes) { return Bytes(bytes.begin(), bytes.end()); }

OpaqueFrame opaque(Span body) { return OpaqueFrame{copy(body)}; }

// The first byte selects the encoding. Zeros inside the text stay; only those at its end go. An
// empty body still counts as a text frame, with empty text.
Id3v2FrameKind text_frame(Span b) {
  if (b.empty()) return TextFrame{};
  return TextFrame{strip_trailing_nulls(decode_string(b[0], b.subspan(1)))};
}

Id3v2FrameKind user_text_frame(Span b) {
  if (b.empty()) return OpaqueFrame{};
  const std::uint8_t enc = b[0];
  const Span r = b.subspan(1);
  std::optional<std::size_t> end;
  if (!is_utf16(enc) || b.size() >= 3) end = find_terminator(enc, r);
  // With no terminator the whole text is taken as the value and the description stays empty.
  if (!end) return UserTextFrame{{}, strip_trailing_nulls(decode_string(enc, r))};
  return UserTextFrame{decode_string(enc, r.first(*end)),
                       strip_trailing_nulls(decode_string(enc, r.subspan(*end + terminator_size(enc))))};
}

Id3v2FrameKind comment_frame(Span b) {
  // One encoding byte and three language bytes must be present; a shorter body is kept raw.
  if (b.size() <= 3) return opaque(b);
  const std::uint8_t enc = b[0];
  CommentFrame frame;
  std::copy(b.begin() + 1, b.begin() + 4, frame.language.begin());
  const Span r = b.subspan(4);
  std::optional<std::size_t> end;
  if (!is_utf16(enc) || b.size() >= 6) end = find_terminator(enc, r);
  if (!end) {
    // Unlike in user_text_frame, unterminated content becomes the description here and the text
    // stays empty.
    frame.description = decode_string(enc, r);
  } else {
    frame.description = decode_string(enc, r.first(*end));
    frame.text = strip_trailing_nulls(decode_string(enc, r.subspan(*end + terminator_size(enc))));
  }
  return frame;
}

// Walks encoding byte, MIME type, picture type, description, then image data. The MIME type is
// Latin-1 ended by one zero byte whatever the encoding says, while the description's terminator
// follows the encoding. If a part is missing, the whole body is kept as an opaque frame.
Id3v2FrameKind picture_frame(Span b) {
  if (b.empty()) return OpaqueFrame{};
  const std::uint8_t enc = b[0];
  const Span after_enc = b.subspan(1);
  const auto mime_end = find_zero(after_enc);
  if (!mime_end) return opaque(b);
  const Span after_mime = after_enc.subspan(*mime_end + 1);
  if (after_mime.empty()) return opaque(b);
  const std::uint8_t picture_type = after_mime[0];
  const Span rest = after_mime.subspan(1);
  if (rest.empty() || (is_utf16(enc) && rest.size() < 2)) return opaque(b);
  const auto end = find_terminator(enc, rest);
  if (!end) return opaque(b);
  PictureFrame frame;
  frame.mime_type = latin1_to_utf8(after_enc.first(*mime_end));
  frame.picture_type = picture_type;
  frame.description = decode_string(enc, rest.first(*end));
  frame.data = copy(rest.subspan(*end + terminator_size(enc)));
  return frame;
}

Id3v2FrameKind popularimeter_frame(Span b) {
  const auto zero = find_zero(b);
  // The rating byte must follow the email's zero; the counter after it may be empty. "a", 0, 196
  // gives email "a", rating 196 and no counter bytes.
  if (!zero || *zero + 1 >= b.size()) return opaque(b);
  return PopularimeterFrame{latin1_to_utf8(b.first(*zero)), b[*zero + 1], copy(b.subspan(*zero + 2))};
}

std::string latin1_until_zero(Span b) {
  const auto zero = find_zero(b);
  return latin1_to_utf8(zero ? b.first(*zero) : b);
}

Id3v2FrameKind url_frame(Span b) { return UrlFrame{latin1_until_zero(b)}; }

// Uses the encoding only to step over the description, which is not kept. The URL itself is read
// as Latin-1; without a terminator it starts right after the encoding byte.
Id3v2FrameKind user_url_frame(Span b) {
  if (b.empty()) return UrlFrame{};
  const std::uint8_t enc = b[0];
  const Span r = b.subspan(1);
  std::optional<std::size_t> end;
  if (!is_utf16(enc) || b.size() >= 3) end = find_terminator(enc, r);
  const Span url = end ? r.subspan(*end + terminator_size(enc)) : r;
  return UrlFrame{latin1_until_zero(url)};
}

// TXXX and WXXX must be tested before the general 'T' and 'W' rules, which would otherwise claim
// them. CHAP falls through to opaque, the form in which chapters() expects it.
Id3v2FrameKind decode_body(const FrameId& id, Span body) {
  if (id == frame_id("TXXX")) return user_text_frame(body);
  if (id[0] == 'T') return text_frame(body);
  if (id == frame_id("COMM") || id == frame_id("USLT")) return comment_frame(body);
  if (id == frame_id("APIC")) return picture_frame(body);
  if (id == frame_id("POPM")) return popularimeter_frame(body);
  if (id == frame_id("WXXX")) return user_url_frame(body);
  if (id[0] == 'W') return url_frame(body);
  return opaque(body);
}

// The body with every zero byte that follows a 0xFF removed.
Bytes undo_unsynchronisation(Span body) {
  Bytes out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    out.push_back(body[i]);
    // Skips just one zero for each 0xFF, so FF 00 00 becomes FF 00.
    if (body[i] == 0xFF && i + 1 < body.size() && body[i + 1] == 0x00) ++i;
  }
  return out;
}

}  // namespace

ExtractResult<Id3v2Tag> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 10) return entity::audio::fail(ExtractError::truncated());
  if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
    return entity::audio::fail(ExtractError::invalid_tags("Missing ID3 magic"));
  const std::uint8_t version = bytes[3];
  if (version != 3 && version != 4)
    return entity::audio::fail(ExtractError::invalid_tags("Unsupported ID3v2 version: 2." + std::to_string(version)));
  const std::uint8_t flags = bytes[5];
  const std::uint64_t size = read_synchsafe_at(bytes.subspan(6));
  // The stored size leaves out the ten header bytes. A size that runs past the buffer is an error,
  // not a shorter tag.
  if (10 + size > bytes.size()) return entity::audio::fail(ExtractError::truncated());

  Span body = bytes.subspan(10, static_cast<std::size_t>(size));
  // Must live as long as body, which may view it below. The frames copy what they keep, so the
  // returned tag does not depend on it.
  Bytes restored;
  if (flags & 0x80) {
    restored = undo_unsynchronisation(body);
    body = restored;
  }

  std::uint64_t p = 0;
  if (flags & 0x40) {
    if (body.size() < 4) return entity::audio::fail(ExtractError::invalid_tags("Truncated extended header"));
    // The 2.4 length counts its own four bytes; the 2.3 length does not, so a stored 6 there means
    // 10 bytes to skip.
    const std::uint64_t length =
        version == 4 ? read_synchsafe_at(body) : static_cast<std::uint64_t>(read_be32(body)) + 4;
    if (length > body.size()) return entity::audio::fail(ExtractError::invalid_tags("Extended header overflow"));
    p = length;
  }

  Id3v2Tag tag;
  tag.version = version;
  // Taken after unsynchronisation is undone, because body may now be shorter than the size in the
  // header.
  const std::uint64_t n = body.size();
  // Stops when no full frame header is left, or at a zero where an ID should start, which marks
  // padding.
  while (p + 10 <= n && body[p] != 0) {
    const Span header = body.subspan(static_cast<std::size_t>(p), 10);
    FrameId id;
    std::copy(header.begin(), header.begin() + 4, id.begin());
    const std::uint64_t frame_size = version == 4 ? read_synchsafe_at(header.subspan(4)) : read_be32(header.subspan(4));
    // An oversized frame ends the list, but the frames read before it are kept. The sum is 64-bit,
    // so a 32-bit frame size cannot wrap it.
    if (p + 10 + frame_size > n) break;
    const Span frame_body = body.subspan(static_cast<std::size_t>(p + 10), static_cast<std::size_t>(frame_size));
    tag.frames.push_back(Id3v2Frame{id, decode_body(id, frame_body)});
    p += 10 + frame_size;
  }
  return tag;
}

}  // namespace kal::core::audio_metadata::tag_format::id3v2
