#pragma once
// Lists the audio files below a folder, however deep, each folder read once.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace kal::helper::files {

// The extensions of the audio files the library takes, lower case.
inline constexpr std::array<std::string_view, 11> audio_extensions = {
    "mp3", "flac", "wav", "aiff", "aif", "ogg", "opus", "m4a", "aac", "dsf", "dff",
};

// Receives the number of files listed so far; answers true to go on.
using WalkProgress = std::function<bool(std::size_t found)>;

// Appends to `files` every audio file below `root` (extension, ASCII case
// ignored: mp3 flac wav aiff aif ogg opus m4a aac dsf dff), depth first, each
// folder's own files in listing order before its subfolders. Symbolic links
// are followed; a folder whose canonical path was already read is skipped;
// "System Volume Information" and "$RECYCLE.BIN" are never entered, nor any
// folder on one of the kernel's pseudo filesystems (proc, sysfs, debugfs,
// tracefs, cgroup, devpts, configfs, ...; not tmpfs), the root included:
// such a folder is skipped silently, it is not unreadable. Paths are `root`
// joined with the names, not made canonical. Folders that cannot be listed
// (logged at warning level) or only in part go to `unreadable`, once.
// Calls `progress` after each file found and once at the end; stops at its
// first false and answers false, otherwise answers its last answer. Blocks;
// `progress` runs on the calling thread. Never fails as a whole. Files that
// would be audio files but for white space after their extension go to
// `misnamed` when given. With `temporaries_removed`, each temporary file of
// ours met whose writer is gone (temporary.hpp) is removed on the way (one
// lstat, no other read of the folder) and counted there.
bool read_dir_deep_with_progress(const std::filesystem::path& root, std::vector<std::filesystem::path>& files,
                                 std::vector<std::filesystem::path>& unreadable, const WalkProgress& progress,
                                 std::vector<std::filesystem::path>* misnamed = nullptr,
                                 std::size_t* temporaries_removed = nullptr);

// The same walk without progress; unreadable folders are dropped.
std::vector<std::filesystem::path> read_dir_deep(const std::filesystem::path& root);

// Whether a file name has one of the audio extensions (the part after the
// last dot, a leading dot not counting).
bool has_audio_extension(std::string_view name) noexcept;

// Whether a name lacks an audio extension only by white space after it
// ("a.flac ", "b.mp3\t").
bool has_padded_audio_extension(std::string_view name) noexcept;

}  // namespace kal::helper::files
