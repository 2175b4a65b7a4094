/*
 * Writes a folder listing's entries as JSON, nesting a sub-folder's preview inside its entry.
 */
#include "mapper/library/dir_entry.hpp"

#include <cmath>

#include "platform/json/json.hpp"

namespace kal::mapper::library {

void to_json(nlohmann::ordered_json& json, const FolderPreview& p) {
  json = nlohmann::ordered_json::object();
  // Created before the loop so that a folder without covers gives an empty array and not a missing
  // key.
  json["covers"] = nlohmann::ordered_json::array();
  for (const auto& cover : p.covers) json["covers"].push_back(cover);
  json["track_count"] = p.track_count;
  json["album_count"] = p.album_count;
  json["best_format"] = p.best_format;
  json["best_bits"] = p.best_bits;
  json["best_rate"] = p.best_rate;
}

void to_json(nlohmann::ordered_json& json, const DirEntry& e) {
  json = nlohmann::ordered_json::object();
  json["name"] = e.name;
  json["path"] = e.path;
  json["is_dir"] = e.is_dir;
  json["size"] = e.size;
  json["extension"] = e.extension;
  json["title"] = e.title;
  json["artist"] = e.artist;
  // JSON has no NaN or infinity, so such a duration becomes null, the same as an absent one.
  if (e.duration && std::isfinite(*e.duration))
    json["duration"] = *e.duration;
  else
    json["duration"] = nullptr;
  json["thumbnail_path"] = e.thumbnail_path;
  json["track_id"] = e.track_id;
  // Indexing adds the key in its place, then the FolderPreview overload fills that slot.
  if (e.preview)
    to_json(json["preview"], *e.preview);
  else
    json["preview"] = nullptr;
}

}  // namespace kal::mapper::library
