#pragma once
// The names of the program's temporary files, and the removal of those a
// killed writer left behind. Every writer that renames a temporary file into
// place names it "{name}.{pid}-{16 hex}.kalvestra-tmp" beside its target:
// the writer's pid tells a live writer's file from a dead one's, the marker
// tells ours from the user's. Nothing of another shape is ever removed.
// Blocking file work on the caller's thread; any thread.
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kal::helper::files {

inline constexpr std::string_view temporary_suffix = ".kalvestra-tmp";

// A fresh name for a temporary file of `target` written by this process:
// "{name}.{pid}-{16 hex}.kalvestra-tmp" in the target's folder (the name is
// extended as bytes, so any file name works).
std::filesystem::path temporary_name_for(const std::filesystem::path& target);

struct TemporaryName {
  std::string_view target;  // the target's file name, a view into the parsed name
  pid_t writer = 0;
};

// "{pid}-{16 hex}": the pid in decimal without a sign or a leading zero,
// sixteen lower-case hex digits. The writer's pid, or nothing.
std::optional<pid_t> parse_writer_stem(std::string_view stem) noexcept;

// Our temporary file names: "{name}.{stem}.kalvestra-tmp", and the form older
// versions gave the program's other writers, ".{name}.{pid}.{16 hex}.tmp"
// (a leading dot, dots around the pid). Exactly those shapes with a
// non-empty name; nothing for any other ("song.flac.tmp", "x.kalvestra-tmp").
std::optional<TemporaryName> parse_temporary_name(std::string_view name) noexcept;

// Whether the writer of a temporary file last modified at `modified` is gone:
// no process has the pid, or it is a zombie, or it started more than 2 s
// after `modified` (the pid was given again). The process start is read from
// /proc/<pid>/stat against the boot time; a process whose start cannot be
// read counts as alive. This process counts like any other: its own files
// are never older than itself, while those of an earlier process that had
// its pid (a container gives the same pid at each start) are gone.
bool writer_gone(pid_t pid, const struct timespec& modified) noexcept;

// Removes the entry `name` of the folder `dir_fd` when its name is one of
// ours and its writer is gone: one lstat, regular files only (never a link
// or a folder). For walks that read the folder anyway. True when removed.
bool remove_if_left_over(int dir_fd, const char* name) noexcept;

// Removes the left-over temporary files directly in `dir` (one directory
// read) and answers how many went. Never fails: an unreadable folder
// removes nothing.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir) noexcept;

// The same for the temporary files of `target` alone, in its folder.
std::size_t remove_stale_temporaries_of(const std::filesystem::path& target) noexcept;

}  // namespace kal::helper::files
