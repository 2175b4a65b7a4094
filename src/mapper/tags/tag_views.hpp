#pragma once
// What the tag editor's reading commands answer: a file's twelve editable
// fields, its pictures, the workshop's rows, the summary of one file and a
// picture prepared for embedding. Plain records with their JSON forms; every
// key is always written, an absent value as null.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.hpp"

namespace kal::mapper::tags {

// The twelve fields the editor shows and edits; also the journal's snapshot
// of a file's tags.
struct EditableTags {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::string> comment;
  std::optional<std::string> composer;
  std::optional<std::uint16_t> track_number;
  std::optional<std::uint16_t> total_tracks;
  std::optional<std::uint16_t> disc_number;
  std::optional<std::uint16_t> total_discs;

  bool operator==(const EditableTags&) const = default;
};

struct EmbeddedImage {
  std::string id;  // picture_id of the bytes
  std::uint64_t index = 0;
  std::string kind;
  std::uint8_t picture_type = 0;
  bool is_cover = false;
  std::string mime_type;
  std::optional<std::string> description;  // none when blank
  std::uint64_t bytes = 0;
  std::string src;
  bool embedded = true;  // false for the folder's cover file
};

struct WorkshopTrack {
  std::string path;
  EditableTags tags;
  std::optional<std::string> cover;  // a JPEG data URL
  bool readable = false;
  bool writable = false;
};

struct FileTagsInfo {
  std::string path;
  std::string filename;
  std::string extension;
  std::uint64_t size = 0;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::uint16_t> track_number;
  std::optional<std::uint16_t> disc_number;
  float duration = 0.0f;
  std::uint32_t bitrate = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint64_t channels = 0;
  std::string audio_format;
  std::optional<std::string> cover;
};

// A picture made ready for embedding, as the page shows it.
struct PreparedImageView {
  std::string src;  // data URL of the prepared bytes
  std::string mime_type;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  std::uint64_t original_bytes = 0;
  bool recompressed = false;
};

// A downloaded picture: its copy's path, then the prepared picture.
struct DownloadedImageView {
  std::string path;
  PreparedImageView image;
};

void to_json(platform::json::Json& json, const EditableTags& tags);
void to_json(platform::json::Json& json, const EmbeddedImage& image);
void to_json(platform::json::Json& json, const WorkshopTrack& row);
void to_json(platform::json::Json& json, const FileTagsInfo& info);
void to_json(platform::json::Json& json, const PreparedImageView& view);
void to_json(platform::json::Json& json, const DownloadedImageView& view);

}  // namespace kal::mapper::tags
