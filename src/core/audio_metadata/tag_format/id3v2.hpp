#pragma once
// The ID3v2.3 / ID3v2.4 tag reader: a complete tag in memory becomes a frame
// list, an AudioTags record and a chapter list. Pure functions, any thread.
// Only the tag header can fail; a bad frame becomes Opaque or ends the list.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "entity/audio/audio_file.hpp"
#include "entity/audio/extract_error.hpp"

namespace kal::core::audio_metadata::tag_format::id3v2 {

using FrameId = std::array<std::uint8_t, 4>;
using Bytes = std::vector<std::uint8_t>;

struct TextFrame {
  std::string text;
  bool operator==(const TextFrame&) const = default;
};
struct CommentFrame {
  std::array<std::uint8_t, 3> language{};
  std::string description;
  std::string text;
  bool operator==(const CommentFrame&) const = default;
};
struct PictureFrame {
  std::string mime_type;
  std::uint8_t picture_type = 0;
  std::string description;
  Bytes data;
  bool operator==(const PictureFrame&) const = default;
};
struct UserTextFrame {
  std::string description;
  std::string value;
  bool operator==(const UserTextFrame&) const = default;
};
struct PopularimeterFrame {
  std::string email;
  std::uint8_t rating = 0;
  Bytes counter;
  bool operator==(const PopularimeterFrame&) const = default;
};
struct UrlFrame {
  std::string url;
  bool operator==(const UrlFrame&) const = default;
};
struct OpaqueFrame {
  Bytes body;
  bool operator==(const OpaqueFrame&) const = default;
};

// Variants in order: Text, Comment, AttachedPicture, UserText, Popularimeter, Url, Opaque.
using Id3v2FrameKind =
    std::variant<TextFrame, CommentFrame, PictureFrame, UserTextFrame, PopularimeterFrame, UrlFrame, OpaqueFrame>;

struct Id3v2Frame {
  FrameId frame_id{};
  Id3v2FrameKind kind;
  bool operator==(const Id3v2Frame&) const = default;
};

struct Id3v2Tag {
  std::vector<Id3v2Frame> frames;
  std::uint8_t version = 0;  // 3 or 4
};

struct Chapter {
  std::uint32_t start_ms = 0;
  std::string title;
  bool operator==(const Chapter&) const = default;
};

// Parses the tag at the start of `bytes`; bytes after the tag are ignored.
// Errors: Truncated (under 10 bytes, or a size past the buffer), InvalidTags
// "Missing ID3 magic", "Unsupported ID3v2 version: 2.N", "Truncated extended
// header", "Extended header overflow".
entity::audio::ExtractResult<Id3v2Tag> parse(std::span<const std::uint8_t> bytes);

// Maps the frames onto an AudioTags record. Never fails.
entity::audio::AudioTags to_audio_tags(const Id3v2Tag& tag);

// Chapter marks of the CHAP frames, sorted by start time (stable).
std::vector<Chapter> chapters(const Id3v2Tag& tag);

// Supporting operations.
std::uint32_t read_synchsafe(std::span<const std::uint8_t, 4> bytes) noexcept;
std::string decode_string(std::uint8_t encoding, std::span<const std::uint8_t> bytes);
std::string decode_utf16_be(std::span<const std::uint8_t> bytes);
std::string strip_trailing_nulls(std::string text);
std::string append_multi(const std::optional<std::string>& existing, std::string_view text);
std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>> parse_slash_pair(std::string_view text);
std::string clean_genre(std::string_view text);
// The stars of a POPM rating byte: 0.0 to 5.0 in half steps.
double popm_stars(std::uint8_t rating) noexcept;
// True for the iTunes bookkeeping comment descriptions ("iTunNORM", …).
bool is_itunes_comment(std::string_view description) noexcept;

// "TIT2" as a FrameId.
constexpr FrameId frame_id(std::string_view id) {
  return {static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]), static_cast<std::uint8_t>(id[2]),
          static_cast<std::uint8_t>(id[3])};
}

}  // namespace kal::core::audio_metadata::tag_format::id3v2
