#pragma once
// The file cache: what reading an audio file yields, once per path, shared
// by every library that holds the path.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/db/datetime.hpp"
#include "platform/result.hpp"

namespace kal::entity::library {

using Timestamp = platform::db::Timestamp;

struct LibraryCache {
  std::int64_t id = 0;  // kept for the life of the entry
  std::string path;     // one entry per path
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::int32_t> track_number;
  std::optional<std::int32_t> disc_number;
  std::optional<double> duration;  // seconds
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> bits_per_sample;
  std::optional<std::int32_t> sample_rate;
  std::optional<std::int32_t> channels;
  std::optional<std::string> audio_format;  // "MP3", "FLAC", ...
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> extra_tags;  // stored unchanged
  std::optional<std::string> thumbnail_path;
  std::optional<Timestamp> last_scanned_at;
};

// The 21 keys in field order, all present; none, and a duration that is not
// finite, are null; last_scanned_at in RFC 3339 UTC with "Z".
void to_json(nlohmann::ordered_json& json, const LibraryCache& entry);

// The values of one entry to write, in the order the upsert binds them.
struct LibraryCacheCreate {
  std::string path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::int32_t> track_number;
  std::optional<std::int32_t> disc_number;
  std::optional<double> duration;
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> bits_per_sample;
  std::optional<std::int32_t> sample_rate;
  std::optional<std::int32_t> channels;
  std::optional<std::string> audio_format;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> extra_tags;
  std::optional<std::string> thumbnail_path;
};

// The payload reader: "path" required, every other key absent or null gives
// none; types checked; other keys ignored.
Result<LibraryCacheCreate> read_json(const nlohmann::ordered_json& json, std::type_identity<LibraryCacheCreate>);

}  // namespace kal::entity::library
