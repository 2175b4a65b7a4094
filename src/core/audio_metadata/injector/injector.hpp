#pragma once
// The tag writer: one TagEdit written into one audio file by the writer of
// its container. Blocking; any thread. Writes of one file (by canonical path)
// wait for each other within the process.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_metadata/injector/inject_error.hpp"
#include "core/audio_metadata/injector/tag_edit.hpp"

namespace kal::core::audio_metadata::injector {

enum class WritableFormat { Mp3, Dsf, Dff, Flac, Mp4 };

// The writer for the file, from its extension and first bytes (at most 8
// read); none for a file that is not written or cannot be read. Never fails.
std::optional<WritableFormat> detect_writable(const std::filesystem::path& path);

// True when the file's first four bytes are `magic`.
bool starts_with(const std::filesystem::path& path, std::string_view magic);
// True when bytes 4 to 7 are "ftyp".
bool is_mp4(const std::filesystem::path& path);

// Holds the writers' per-path locks of the given canonical paths (taken in
// path order, repeats once) until destroyed: a file move keeps apply() off
// its source and target meanwhile. Blocks while a write holds one.
class PathWriteLocks {
 public:
  explicit PathWriteLocks(std::vector<std::string> canonical_paths);
  ~PathWriteLocks();
  PathWriteLocks(const PathWriteLocks&) = delete;
  PathWriteLocks& operator=(const PathWriteLocks&) = delete;

 private:
  std::vector<std::string> paths_;
};

// Writes the edit. An empty edit succeeds without opening the file. Errors:
// Io "fichier introuvable : {}" (no regular file at the path, links
// followed), Unsupported with the extension or "inconnu" (also FLAC and MP4
// for now), the writers' own, Io with the system's text. A symbolic link
// stays a link: its target is written. Settles interrupted writes first.
InjectResult<void> apply(const std::filesystem::path& path, const TagEdit& edit);

}  // namespace kal::core::audio_metadata::injector
