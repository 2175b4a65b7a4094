#pragma once
// The audio files below one library folder, with "import-listing" progress
// and the import's cancellation.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/event/emitter.hpp"

namespace kal::service::library::import {

struct Listing {
  // `folder` joined with each file's relative path, in walk order.
  std::vector<std::filesystem::path> files;
  // Folders that could not be read (in whole or in part), each once.
  std::vector<std::filesystem::path> unreadable_dirs;
  // Files left out only for white space after their audio extension.
  std::vector<std::filesystem::path> misnamed;
  // Temporary files of killed writers the walk removed.
  std::size_t temporaries_removed = 0;
};

// {"library_id":…,"directory":…,"found":…}; bad UTF-8 replaced.
std::string listing_payload(std::int64_t library_id, std::string_view directory, std::size_t found);

// Walks `folder`: "import-listing" at its first file, then at most every
// 100 ms, and once more with the final count. Temporary files of killed
// writers met on the way are removed (logged with their count). Stops when IMPORT's cancel
// flag is set (read at each file found and at the end). Nothing on a
// cancellation or an unexpected fault; never an error. Blocking: run it on
// the blocking pool, never on an Asio thread.
std::optional<Listing> list_files(const helper::event::Emitter& emit, std::string_view folder,
                                  std::int64_t library_id);

}  // namespace kal::service::library::import
