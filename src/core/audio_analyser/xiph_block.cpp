// Vorbis comments of FLAC and Ogg files. We parse the comment list ourselves
// so that field names stay as written and fields keep their file order
// (TagLib upper-cases names and sorts them); TagLib splits Ogg pages into
// packets. Picture blocks are read here too, copying the picture once.
#include <taglib/oggfile.h>

#include <array>
#include <cstring>

#include "core/audio_analyser/tag_blocks.hpp"
#include "core/audio_metadata/binary_file.hpp"
#include "core/audio_metadata/text.hpp"
#include "platform/taglib/text.hpp"

namespace kal::core::audio_analyser::blocks {
using audio_metadata::BinaryFile;

namespace {

// How read_field stores a matched value: Field as text under the row's key, the two pairs through
// add_number_pair, Bpm through add_bpm, and Whole as a number when its text parses as one.
enum class Rule { Field, TrackPair, DiscPair, Whole, Bpm };

struct FieldMeaning {
  std::string_view name;  // compared ignoring ASCII case
  Rule rule;
  StandardKey key;
};

// Several spellings may lead to one key: ALBUMARTIST, ALBUM ARTIST and ALBUM_ARTIST all give
// AlbumArtist. read_field uses the key column for Field and Whole rows only; for the pair rows it
// names both keys itself. The array size has to grow with the rows.
constexpr std::array<FieldMeaning, 23> vorbis_fields = {{
    {"TITLE", Rule::Field, StandardKey::TrackTitle},
    {"ARTIST", Rule::Field, StandardKey::Artist},
    {"ALBUM", Rule::Field, StandardKey::Album},
    {"ALBUMARTIST", Rule::Field, StandardKey::AlbumArtist},
    {"ALBUM ARTIST", Rule::Field, StandardKey::AlbumArtist},
    {"ALBUM_ARTIST", Rule::Field, StandardKey::AlbumArtist},
    {"COMPOSER", Rule::Field, StandardKey::Composer},
    {"GENRE", Rule::Field, StandardKey::Genre},
    {"COMMENT", Rule::Field, StandardKey::Comment},
    {"DESCRIPTION", Rule::Field, StandardKey::Comment},
    {"COPYRIGHT", Rule::Field, StandardKey::Copyright},
    {"ENCODED-BY", Rule::Field, StandardKey::EncodedBy},
    {"ENCODEDBY", Rule::Field, StandardKey::EncodedBy},
    {"ENCODED_BY", Rule::Field, StandardKey::EncodedBy},
    {"ENCODER", Rule::Field, StandardKey::Encoder},
    {"DATE", Rule::Field, StandardKey::Date},
    {"BPM", Rule::Bpm, StandardKey::Bpm},
    {"TRACKNUMBER", Rule::TrackPair, StandardKey::TrackNumber},
    {"TRACKTOTAL", Rule::Whole, StandardKey::TrackTotal},
    {"TOTALTRACKS", Rule::Whole, StandardKey::TrackTotal},
    {"DISCNUMBER", Rule::DiscPair, StandardKey::DiscNumber},
    {"DISCTOTAL", Rule::Whole, StandardKey::DiscTotal},
    {"TOTALDISCS", Rule::Whole, StandardKey::DiscTotal},
}};

// Largest metadata block read from a FLAC file (the format's own limit).
constexpr std::uint32_t max_block = (1u << 24) - 1;
// Bounds the walk through a FLAC file in which no block carries the last-block flag.
constexpr int max_blocks = 1024;
// An exclusive bound on the packet number. Counting starts at 1, so at most 127 packets are
// examined.
constexpr unsigned max_ogg_flac_packets = 128;

// Needs four readable bytes at p. The value is built byte by byte and so does not depend on the
// machine's byte order or on alignment: 0B 00 00 00 gives 11. Each byte is widened to unsigned
// first, because a promoted int could overflow when shifted by 24.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The first row whose name matches decides. A name without a row still goes to add_tag, only
// without a standard key, so unknown fields are passed on too.
void read_field(std::string_view name, std::string value, MetadataRevision& out) {
  for (const auto& field : vorbis_fields) {
    if (!equals_ignoring_case(field.name, name)) continue;
    // The key comes from the file's spelling, not the table's: a field written "Title" matches
    // TITLE but keeps "Title".
    std::string key = audio_metadata::utf8_lossy(name);
    switch (field.rule) {
      case Rule::Field:
        return add_tag(out, key, std::move(value), field.key);
      case Rule::TrackPair:
        return add_number_pair(out, key, value, StandardKey::TrackNumber, StandardKey::TrackTotal);
      case Rule::DiscPair:
        return add_number_pair(out, key, value, StandardKey::DiscNumber, StandardKey::DiscTotal);
      case Rule::Bpm:
        return add_bpm(out, key, value);
      case Rule::Whole:
        // A total that is not a whole number is passed on as text, without its standard key.
        if (auto number = parse_whole(value)) return add_number(out, key, *number, field.key);
        return add_tag(out, key, std::move(value));
    }
  }
  add_tag(out, audio_metadata::utf8_lossy(name), std::move(value));
}

}  // namespace

// The body starts at the picture type, without a block header, so FLAC blocks and base64 fields
// can share this reader. Nothing is added until every length has been checked; a truncated body
// leaves the output unchanged.
void read_flac_picture(std::span<const std::uint8_t> body, std::size_t max_pictures, MetadataRevision& out) {
  if (out.pictures.size() >= max_pictures) return;
  // Type, MIME type, description, width, height, depth, colours, data: all
  // lengths and numbers 32-bit big-endian.
  std::size_t at = 0;
  const auto take32 = [&](std::uint32_t& value) {
    // `at` never passes the end of the body, so this subtraction cannot wrap. Keep that true when
    // adding reads.
    if (body.size() - at < 4) return false;
    value = std::uint32_t{body[at]} << 24 | std::uint32_t{body[at + 1]} << 16 |
            std::uint32_t{body[at + 2]} << 8 | body[at + 3];
    at += 4;
    return true;
  };
  const auto take_text = [&](std::string_view& text) {
    std::uint32_t length = 0;
    // The length is compared with what remains instead of being added to `at`, so a huge length
    // cannot overflow the check.
    if (!take32(length) || body.size() - at < length) return false;
    text = std::string_view(reinterpret_cast<const char*>(body.data() + at), length);
    at += length;
    return true;
  };
  std::uint32_t type = 0, ignored = 0, length = 0;
  std::string_view mime, description;
  if (!take32(type) || !take_text(mime) || !take_text(description)) return;
  // Steps over width, height, depth and colour count, 16 bytes that are not kept.
  for (int i = 0; i < 4; ++i)
    if (!take32(ignored)) return;
  if (!take32(length) || body.size() - at < length) return;
  const auto data = body.subspan(at, length);
  // Until here the MIME type, description and data were only views into the body. The type is
  // stored in eight bits, so 256 becomes no type rather than being cut down to 0.
  out.pictures.push_back(MetaPicture{audio_metadata::latin1_to_utf8(std::span(
                                         reinterpret_cast<const std::uint8_t*>(mime.data()), mime.size())),
                                     {data.begin(), data.end()},
                                     type <= 255 ? std::optional<std::uint8_t>(type) : std::nullopt,
                                     audio_metadata::utf8_lossy(description)});
}

// Expects the bytes after any codec signature, starting at the vendor length. Damage ends the
// reading quietly, and the fields stored before it stay.
void read_vorbis_comment(std::span<const std::uint8_t> comment, std::size_t max_pictures,
                         MetadataRevision& out) {
  std::size_t at = 0;
  const auto take32 = [&](std::uint32_t& value) {
    if (comment.size() - at < 4) return false;
    value = le32(comment.data() + at);
    at += 4;
    return true;
  };
  std::uint32_t vendor = 0, count = 0;
  if (!take32(vendor) || comment.size() - at < vendor) return;
  // The vendor text is stepped over, not stored.
  at += vendor;
  if (!take32(count)) return;
  std::optional<std::string> legacy_mime;
  // The count comes from the file and reserves no memory. When it promises more fields than there
  // are bytes, the length check below ends the loop.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!take32(length) || comment.size() - at < length) return;
    const std::string_view field(reinterpret_cast<const char*>(comment.data() + at), length);
    at += length;
    // Only the first "=" separates, so "ARTIST=a=b" has the value "a=b". Entries with no "=" or
    // with nothing before it are skipped, and the loop goes on because `at` is already past them.
    const auto equals = field.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view name = field.substr(0, equals);
    const std::string_view value = field.substr(equals + 1);
    if (equals_ignoring_case(name, "METADATA_BLOCK_PICTURE")) {
      // A full picture list skips this field only; text fields after it must still be read.
      if (out.pictures.size() >= max_pictures) continue;
      // The decoded bytes are held in a local because the reader works on views into them.
      const auto decoded = TagLib::ByteVector::fromBase64(TagLib::ByteVector(value.data(), value.size()));
      read_flac_picture(platform::taglib::bytes(decoded), max_pictures, out);
    } else if (equals_ignoring_case(name, "COVERART")) {
      // The picture alone, its type in a COVERARTMIME field (older writers).
      if (out.pictures.size() >= max_pictures) continue;
      const auto decoded = TagLib::ByteVector::fromBase64(TagLib::ByteVector(value.data(), value.size()));
      const auto data = platform::taglib::bytes(decoded);
      // Type and description stay unset, as this field carries neither.
      if (!data.empty()) out.pictures.push_back(MetaPicture{legacy_mime, {data.begin(), data.end()}, {}, {}});
    } else if (equals_ignoring_case(name, "COVERARTMIME")) {
      // Applies to the COVERART fields that come after it, until another COVERARTMIME replaces it.
      legacy_mime = std::string(value);
    } else {
      read_field(name, audio_metadata::utf8_lossy(value), out);
    }
  }
}

// Finds the stream marker, then walks the metadata blocks by their headers up to the last one. A
// failed read ends the walk without an error, keeping what was already added.
void read_flac_file(BinaryFile& file, std::size_t max_pictures, MetadataRevision& out) {
  std::array<std::uint8_t, 10> head{};
  std::uint64_t at = 0;
  // ID3v2 tags some writers put in front of the stream marker.
  for (int i = 0; i < 4; ++i) {
    file.seek(at);
    if (!file.read_exact(std::span(head).first(4))) return;
    if (std::memcmp(head.data(), "fLaC", 4) == 0) break;
    if (std::memcmp(head.data(), "ID3", 3) != 0) return;
    file.seek(at);
    if (!file.read_exact(head)) return;
    // ID3v2 sizes hold seven bits per byte: 00 00 02 01 means 2 * 128 + 1 = 257. The size leaves
    // out the 10-byte header and the optional 10-byte footer, so `at` moves by 267, or by 277 when
    // the footer flag 0x10 is set.
    std::uint64_t size = (std::uint64_t{head[6]} & 0x7F) << 21 | (std::uint64_t{head[7]} & 0x7F) << 14 |
                         (std::uint64_t{head[8]} & 0x7F) << 7 | (std::uint64_t{head[9]} & 0x7F);
    at += 10 + size + ((head[5] & 0x10) ? 10 : 0);
  }
  // The loop can also run out while still on ID3 tags. The marker must be among the four places
  // tried, so at most three tags may precede it.
  if (std::memcmp(head.data(), "fLaC", 4) != 0) return;
  at += 4;
  for (int i = 0; i < max_blocks; ++i) {
    std::array<std::uint8_t, 4> header{};
    // Each header is sought from `at`, so it does not matter whether the previous body was read or
    // skipped.
    file.seek(at);
    if (!file.read_exact(header)) return;
    // The top bit marks the last block, the low seven bits give the type and the next three bytes
    // the big-endian length: 84 00 01 00 is a last block of type 4 with 256 bytes.
    const bool last = header[0] & 0x80;
    const int type = header[0] & 0x7F;
    const std::uint32_t length = std::uint32_t{header[1]} << 16 | std::uint32_t{header[2]} << 8 | header[3];
    if (length > max_block) return;
    // Type 4 is the Vorbis comment and type 6 a picture. Other blocks, and pictures beyond the
    // limit, are passed over without loading their bodies.
    if (type == 4 || (type == 6 && out.pictures.size() < max_pictures)) {
      auto body = file.read_vector(length);
      if (!body) return;
      if (type == 4)
        read_vorbis_comment(*body, max_pictures, out);
      else
        read_flac_picture(*body, max_pictures, out);
    }
    // FLAC declares type 127 invalid, so the walk does not trust the length that came with it.
    if (last || type == 127) return;
    at += 4 + std::uint64_t{length};
  }
}

// Each codec wraps the same comment list differently. The wrapping is checked and cut off here,
// and the rest goes to the readers above. A packet that does not match adds nothing.
void read_ogg(TagLib::Ogg::File& file, OggCodec codec, std::size_t max_pictures, MetadataRevision& out) {
  const auto packet_bytes = [](const TagLib::ByteVector& packet) { return platform::taglib::bytes(packet); };
  switch (codec) {
    case OggCodec::Vorbis: {
      // Packet 0 identifies the stream and packet 1 holds the comments. The packet stays in a
      // local so that the view of its bytes remains valid.
      const TagLib::ByteVector packet = file.packet(1);
      const auto data = packet_bytes(packet);
      // The comment header is the byte 3 followed by "vorbis", seven bytes in all. The size is
      // tested first so the comparison stays within the packet.
      if (data.size() >= 7 && data[0] == 3 && std::memcmp(data.data() + 1, "vorbis", 6) == 0)
        read_vorbis_comment(data.subspan(7), max_pictures, out);
      return;
    }
    case OggCodec::Opus: {
      const TagLib::ByteVector packet = file.packet(1);
      const auto data = packet_bytes(packet);
      if (data.size() >= 8 && std::memcmp(data.data(), "OpusTags", 8) == 0)
        read_vorbis_comment(data.subspan(8), max_pictures, out);
      return;
    }
    case OggCodec::Speex: {
      const TagLib::ByteVector packet = file.packet(1);
      // Speex puts no signature before the list, so the packet is passed whole.
      read_vorbis_comment(packet_bytes(packet), max_pictures, out);
      return;
    }
    case OggCodec::Flac:
      // Each header packet after the first is one metadata block.
      for (unsigned i = 1; i < max_ogg_flac_packets; ++i) {
        const TagLib::ByteVector packet = file.packet(i);
        const auto data = packet_bytes(packet);
        // Shorter than a block header, which also covers an empty packet.
        if (data.size() < 4) return;
        const int type = data[0] & 0x7F;
        // Skips the four header bytes. Their length field is not used, since the packet itself
        // bounds the block.
        if (type == 4) read_vorbis_comment(data.subspan(4), max_pictures, out);
        if (type == 6) read_flac_picture(data.subspan(4), max_pictures, out);
        if (data[0] & 0x80) return;
      }
      return;
  }
}

}  // namespace kal::core::audio_analyser::blocks
