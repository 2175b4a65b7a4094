#pragma once
// One entry of a folder listing, as the folder browser shows it.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kal::mapper::library {

// The summary of a sub-folder's library content.
struct FolderPreview {
  std::vector<std::string> covers;  // cover paths
  std::uint32_t track_count = 0;
  std::uint32_t album_count = 0;
  std::optional<std::string> best_format;  // audio format name
  std::optional<std::uint32_t> best_bits;
  std::optional<std::uint32_t> best_rate;  // Hz
};

struct DirEntry {
  std::string name;  // file name
  std::string path;  // full path
  bool is_dir = false;
  std::uint64_t size = 0;  // bytes
  std::optional<std::string> extension;
  std::optional<std::string> title;  // of a file known to a library
  std::optional<std::string> artist;
  std::optional<double> duration;  // seconds
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> track_id;
  std::optional<FolderPreview> preview;
};

// Keys in field order, all present; none (and a duration that is not finite)
// is null; covers is always an array.
void to_json(nlohmann::ordered_json& json, const FolderPreview& preview);
void to_json(nlohmann::ordered_json& json, const DirEntry& entry);

}  // namespace kal::mapper::library
