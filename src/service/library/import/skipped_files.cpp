/*
 * Keeps, per library and folder, the files the last import left out, behind one mutex in a
 * process-wide object. Storing replaces a folder's list, reading copies the lists out, and the
 * JSON text is built from such a copy without the lock.
 */
#include "service/library/import/skipped_files.hpp"

#include <algorithm>

#include "platform/json/json.hpp"

namespace kal::service::library::import {

void SkippedFiles::store(std::int64_t library_id, std::string_view directory,
                         std::vector<SkippedFile> files) {
  if (files.size() > per_folder) files.resize(per_folder);
  std::lock_guard lock(mutex_);
  auto& folders = libraries_[library_id];
  const auto it = std::find_if(folders.begin(), folders.end(),
                               [&](const SkippedFolder& f) { return f.directory == directory; });
  if (files.empty()) {
    if (it != folders.end()) folders.erase(it);
    // Must be the last use of `folders`, a reference into the erased entry. An empty list for an
    // unknown library also ends here, removing the entry that operator[] just made.
    if (folders.empty()) libraries_.erase(library_id);
    return;
  }
  if (it != folders.end()) {
    it->files = std::move(files);
  } else {
    folders.push_back({std::string(directory), std::move(files)});
  }
}

std::vector<SkippedFolder> SkippedFiles::of_library(std::int64_t library_id) const {
  std::lock_guard lock(mutex_);
  const auto it = libraries_.find(library_id);
  return it == libraries_.end() ? std::vector<SkippedFolder>{} : it->second;
}

SkippedFiles& skipped_files() {
  static SkippedFiles files;
  return files;
}

std::string_view refusal_kind(std::string_view message) noexcept {
  return message == "Invalid UTF-8 path" ? "name" : "unreadable";
}

std::string skipped_payload(const std::vector<SkippedFolder>& folders) {
  auto out = platform::json::Json::array();
  for (const auto& folder : folders) {
    for (const auto& file : folder.files) {
      platform::json::Json j;
      j["directory"] = folder.directory;
      j["path"] = file.path;
      j["kind"] = file.kind;
      j["message"] = file.message;
      out.push_back(std::move(j));
    }
  }
  // Paths may hold bytes that are not UTF-8; the default handler would throw on them, while this
  // one writes U+FFFD instead.
  return out.dump(-1, ' ', false, platform::json::Json::error_handler_t::replace);
}

}  // namespace kal::service::library::import
