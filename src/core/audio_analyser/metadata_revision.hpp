#pragma once
// The tags and pictures of one file's tag block, as the block readers deliver
// them to tags_reader: each tag with its raw key, the text form of its value
// and, when the block's table knows it, its standard meaning. Multi-valued
// tags arrive as one tag per value, in file order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kal::core::audio_analyser {

enum class StandardKey : std::uint8_t {
  TrackTitle,
  Artist,
  Album,
  AlbumArtist,
  Composer,
  Writer,  // composer in the MP4 family, a custom tag elsewhere
  Genre,
  Comment,
  Copyright,
  EncodedBy,
  Encoder,
  Date,         // text: recording or release date
  Year,         // whole number
  Rating,       // whole number, 1 000 000 = full scale
  Bpm,          // whole number
  TrackNumber,  // whole numbers from here on
  TrackTotal,
  DiscNumber,
  DiscTotal,
};

struct MetaTag {
  std::string key;    // exactly as the block names it ("TPE1", "ARTIST", "©ART")
  std::string value;  // text form of the value
  std::optional<StandardKey> standard;
  std::uint64_t number = 0;  // the value of the whole-number meanings

  bool operator==(const MetaTag&) const = default;
};

struct MetaPicture {
  std::optional<std::string> mime_type;      // none when the block states none
  std::vector<std::uint8_t> bytes;           // the encoded picture, byte for byte
  std::optional<std::uint8_t> picture_type;  // the ID3v2 picture type; none: no role
  std::optional<std::string> description;

  bool operator==(const MetaPicture&) const = default;
};

struct MetadataRevision {
  std::vector<MetaTag> tags;
  std::vector<MetaPicture> pictures;
};

}  // namespace kal::core::audio_analyser
