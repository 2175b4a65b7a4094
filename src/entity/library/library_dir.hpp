#pragma once
// A folder of the disk added to a local library, with its last scan result.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"

namespace kal::entity::library {

using Timestamp = platform::db::Timestamp;

struct LibraryDir {
  std::string id;
  std::int64_t library_id = 0;
  std::string path;  // unique within the library
  std::string name;
  bool is_recursive = false;
  bool is_active = false;  // only active folders are rescanned
  bool watch_enabled = false;
  std::optional<std::string> include_patterns;
  std::optional<std::string> exclude_patterns;
  std::int64_t total_files = 0;  // stored scan result, or live count
  std::int64_t total_size = 0;   // bytes, stored or live like total_files
  std::optional<Timestamp> last_scan_at;
  std::string scan_status;  // "pending", "completed", "cancelled", "error", ...
  std::optional<std::string> scan_error;
  Timestamp created_at{};
  Timestamp updated_at{};
};

// The 16 keys in field order, all present; none is null; date-times in
// RFC 3339 UTC with "Z".
void to_json(nlohmann::ordered_json& json, const LibraryDir& dir);

// The values of a new folder row (the id is made by the insert).
struct LibraryDirCreate {
  std::int64_t library_id = 0;
  std::string path;
  std::string name;
  bool is_recursive = true;
  bool is_active = true;
  bool watch_enabled = true;
  std::optional<std::string> include_patterns;
  std::optional<std::string> exclude_patterns;
};

}  // namespace kal::entity::library
