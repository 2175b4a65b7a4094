#pragma once
// The ID3v2.3 / ID3v2.4 writer: an old tag and a TagEdit become a new tag.
// Frames the edit does not touch keep their bytes and flags; edited frames
// are appended last. Pure functions over buffers; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio_metadata/injector/inject_error.hpp"
#include "core/audio_metadata/injector/tag_edit.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_metadata::injector::id3v2_writer {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t fresh_padding = 1024;

struct RawFrame {
  Bytes data;
  std::uint32_t id = 0;  // the four identifier bytes, first one highest
  std::uint16_t flags = 0;
  bool operator==(const RawFrame&) const = default;
};

struct FrameList {
  std::uint8_t version = 3;
  std::vector<RawFrame> frames;
};

constexpr std::uint32_t frame_id(std::string_view id) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[3]));
}

// The tag at the start of `tag` (header included). Errors (texts for a
// Malformed error): "en-tête ID3v2 absent", "version ID3v2.{} non prise en
// charge", "tag désynchronisé : réécriture non prise en charge", "en-tête
// étendu tronqué", "en-tête étendu incohérent". A truncated frame ends the list.
Result<FrameList> read_frames(std::span<const std::uint8_t> tag);

// Applies the edit to the frame list. Error: CannotApply "image introuvable
// dans le fichier : {}" for an Existing picture id the tag does not hold.
InjectResult<void> apply_edit(FrameList& list, const TagEdit& edit);

// A text frame: ISO-8859-1 when every character fits, else UTF-8 (v4) or
// UTF-16 LE with a mark (v3); no terminator.
RawFrame text_frame(std::uint8_t version, std::uint32_t id, std::string_view text);

// Rewrites one number/total frame (TRCK, TPOS).
void apply_pair(FrameList& list, std::uint32_t id, const NumberEdit& number, const NumberEdit& total);

// The frames as they would be encoded, header included, without padding.
std::uint64_t encoded_size(const FrameList& list);

// The complete tag. Error: CannotApply "tag ID3v2 de {} octets : la taille
// ne tient pas sur 28 bits" when the tag or a v4 frame does not fit.
InjectResult<Bytes> encode(const FrameList& list, std::size_t padding);

// A new tag with 1024 bytes of padding; without an old tag, from an empty
// v3 list. Errors: Malformed with read_frames' text, and apply_edit's.
InjectResult<Bytes> rewrite(std::optional<std::span<const std::uint8_t>> old_tag, const TagEdit& edit);

// A new tag of exactly `target` bytes, or none when the frames do not fit.
InjectResult<std::optional<Bytes>> rewrite_sized(std::span<const std::uint8_t> old_tag, const TagEdit& edit,
                                                 std::uint64_t target);

// Refills the 128-byte ID3v1 block `block` ("TAG…") from the new ID3v2 tag.
// False (and `block` unchanged) when it is not an ID3v1 tag or the new tag
// does not read. The genre byte is never changed.
bool sync_trailing_id3v1(std::span<std::uint8_t> block, std::span<const std::uint8_t> new_tag);

// The ID3v2 tag size declared by a 10-byte header: synchsafe size + 10, plus
// 10 with a footer; none when `header` is not an ID3v2 header.
std::optional<std::uint64_t> declared_tag_size(std::span<const std::uint8_t> header);

}  // namespace kal::core::audio_metadata::injector::id3v2_writer
