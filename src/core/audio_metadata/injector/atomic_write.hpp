#pragma once
// The two ways a tag writer changes a file. In place: each region's old
// bytes first go to an undo record under pending-writes/, then the new bytes
// are written and synced and the record removed, so a killed or failed
// write can be rolled back. Rebuild: a new version in a unique temporary
// file beside the file, synced, given the old mode and renamed over it.
// Blocking; any thread; the caller keeps one write per file at a time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "helper/files/temporary.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_metadata::injector::atomic_write {

inline constexpr std::string_view temp_suffix = helper::files::temporary_suffix;

struct Region {
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> bytes;
  // The bytes there now when the caller has them (same length), else empty:
  // they are read from the file.
  std::span<const std::uint8_t> old = {};
};

// Fills the open, empty temporary file; answers the system's text on failure.
using Writer = std::function<Result<void>(int fd)>;
// Renames; answers 0 or the errno.
using RenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// "{name}.{pid}-{16 hex digits}.kalvestra-tmp" beside `path`
// (helper::files::temporary_name_for). Errors: "chemin sans dossier parent",
// "chemin sans nom de fichier".
Result<std::filesystem::path> temp_path_for(const std::filesystem::path& path);

// Both first remove the temporary files that killed writers of the same file
// left beside it (one read of its folder).

// Overwrites the regions of an existing regular file (never created), one
// pwrite each, then fdatasync; with the undo record, only the span of each
// region whose bytes change is recorded and written. A failure restores the
// old bytes from the record and answers the system's text.
Result<void> write_in_place(const std::filesystem::path& path, std::span<const Region> regions);

// Replaces the file by what `writer` writes. Refuses a file or folder that is
// not writable for us (the system's text). Until the rename the old file is
// untouched; every failure removes the temporary file.
Result<void> replace_file_with(const std::filesystem::path& path, const Writer& writer);

// Five attempts, 40, 80, 160 and 320 ms apart. After the last, EACCES or EPERM
// answer "le fichier est ouvert par une autre application, ou protégé en
// écriture. Sur un partage réseau, une lecture en cours suffit à empêcher son
// remplacement."; any other error its own text.
Result<void> rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                               const RenameFn& rename = {}, const Sleeper& sleep = {});

// Copies up to `length` bytes from `from` at `offset` to the end of `to`
// (copy_file_range, else a 1 MiB buffer); a range past the end copies what
// there is.
Result<void> copy_range(int from, int to, std::uint64_t offset, std::uint64_t length);

// Appends every byte to `fd` (a writer's temporary file).
Result<void> write_bytes(int fd, std::span<const std::uint8_t> bytes);

// Settles the undo records of writers that no longer run: rolls a torn file
// back, drops records that no longer match their file. Answers how many
// records went. Never fails.
std::size_t finish_interrupted_writes() noexcept;

// The folder of undo records: app_data_dir() / "pending-writes".
std::filesystem::path pending_dir();

// Test switch: without undo records an in-place write only pwrites.
void set_undo_records(bool enabled) noexcept;

}  // namespace kal::core::audio_metadata::injector::atomic_write
