#pragma once
// One file of one library, and what the search for moved files knows of it.
// Neither is sent to the user interface.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"

namespace kal::entity::library {

using Timestamp = platform::db::Timestamp;

struct LibraryFile {
  std::string id;
  std::int64_t library_id = 0;
  std::optional<std::string> library_dir_id;  // the folder whose scan found the file
  std::optional<std::int64_t> cache_id;
  std::string path;  // unique within the library
  std::string filename;
  std::string extension;  // lower case, no dot; "" when none
  std::int64_t size = 0;  // bytes
  std::optional<std::string> file_hash;
  // Unix time of the file in whole seconds as decimal text ("1714566896");
  // none when unknown or before 1970.
  std::optional<std::string> modified_at;
  std::string status;  // "pending" or "indexed"
  bool is_available = false;
  std::optional<std::string> error_message;
  Timestamp created_at{};
  Timestamp updated_at{};
  std::optional<Timestamp> last_verified_at;
};

// The values of a new file row: every field of LibraryFile but the id, which
// the insert makes.
struct LibraryFileCreate {
  std::int64_t library_id = 0;
  std::optional<std::string> library_dir_id;
  std::optional<std::int64_t> cache_id;
  std::string path;
  std::string filename;
  std::string extension;
  std::int64_t size = 0;
  std::optional<std::string> file_hash;
  std::optional<std::string> modified_at;
  std::string status = "pending";
  bool is_available = true;
  std::optional<std::string> error_message;
  Timestamp created_at{};
  Timestamp updated_at{};
  std::optional<Timestamp> last_verified_at;
};

struct FileFingerprint {
  std::string path;
  std::int64_t size = 0;
  std::optional<std::string> modified_at;  // decimal Unix seconds, as in LibraryFile
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<double> duration;  // seconds
  std::optional<std::string> library_album_id;
};

}  // namespace kal::entity::library
