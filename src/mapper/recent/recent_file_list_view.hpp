#pragma once
// One entry of a profile's listening history, with what the tag cache knows
// of its path now.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::recent {

struct RecentFileListView {
  std::int64_t id = 0;
  std::optional<std::int64_t> library_cache_id;
  std::string path;
  platform::db::Timestamp last_played_at{};
  double last_position = 0;
  std::int64_t play_count = 0;
  std::optional<std::int64_t> cache_id;
  std::optional<std::string> cache_path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::int64_t> track_number;
  std::optional<std::int64_t> disc_number;
  std::optional<double> duration;
  std::optional<std::int64_t> bitrate;
  std::optional<std::int64_t> bits_per_sample;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> channels;
  std::optional<std::string> audio_format;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> extra_tags;
  std::optional<std::string> thumbnail_path;
  std::optional<platform::db::Timestamp> last_scanned_at;
  bool liked = false;
};

// One result row by column name; a null play_count or last_position, or a
// date that does not parse, fails.
platform::db::DbResult<RecentFileListView> recent_file_list_view_from_row(const platform::db::Row& row);

// The 28 keys in field order; absent values and a last_position that is not
// finite are null; dates in UTC with "Z".
void to_json(nlohmann::ordered_json& json, const RecentFileListView& view);

}  // namespace kal::mapper::recent
