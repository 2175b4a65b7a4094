#pragma once
// The files the last import of each library folder left out, with why, kept
// for the life of the process so that the folders dialog can list them.
// Nothing of it is stored. Any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kal::service::library::import {

struct SkippedFile {
  std::string path;  // as on disk, bytes that are not UTF-8 included
  // "extension" (white space after an audio extension), "name" (not UTF-8),
  // "unreadable" (the analyser refused it) or "database" (its save failed).
  std::string kind;
  std::string message;  // the analyser's or the database's text; may be empty
};

struct SkippedFolder {
  std::string directory;
  std::vector<SkippedFile> files;
};

class SkippedFiles {
 public:
  // Past this many files per folder, the rest are counted but not kept.
  static constexpr std::size_t per_folder = 5000;

  // Replaces what the last import of `directory` left out.
  void store(std::int64_t library_id, std::string_view directory, std::vector<SkippedFile> files);
  // The folders of `library_id` that left files out, in the order first stored.
  std::vector<SkippedFolder> of_library(std::int64_t library_id) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::int64_t, std::vector<SkippedFolder>> libraries_;
};

// The one of the process.
SkippedFiles& skipped_files();

// The kind of a file the analyser refused with `message`.
std::string_view refusal_kind(std::string_view message) noexcept;

// [{"directory","path","kind","message"}], paths with bad UTF-8 replaced.
std::string skipped_payload(const std::vector<SkippedFolder>& folders);

}  // namespace kal::service::library::import
