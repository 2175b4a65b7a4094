#pragma once
// Writing a file so that readers see either nothing or the whole file: the
// bytes go to a unique temporary file in the target's folder, are synced, and
// the temporary file is renamed into place. Blocking; any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace kal::helper::files {

// What happens when the target name is already taken at the rename.
enum class Existing {
  fail,     // the write fails at the rename with "File exists"
  keep,     // the present file stays and the write counts as done (content-addressed names)
  replace,  // the present file is replaced atomically (a deliberate rewrite)
};

enum class Written { created, kept, replaced };

enum class WriteStep { create, write, rename };

struct WriteError {
  WriteStep step;
  std::filesystem::path temp;  // the temporary file tried (removed again)
  std::string message;         // the system's text
};

// The temporary file is created with O_CREAT|O_EXCL|O_NOFOLLOW (mode 0666
// before the umask) under a name no other writer uses, written in full,
// fsynced, closed, then renamed with RENAME_NOREPLACE (a plain rename for
// Existing::replace). On any failure the temporary file is removed.
std::expected<Written, WriteError> write_file_atomic(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes, Existing existing);

// The first half of write_file_atomic: the bytes in a new temporary file
// beside `target`, fsynced and closed; answers its path. The caller renames
// it into place (move_no_replace) or removes it.
std::expected<std::filesystem::path, WriteError> write_temporary(const std::filesystem::path& target,
                                                                 std::span<const std::uint8_t> bytes);

// Renames without ever replacing a present `to` (EEXIST then). Falls back to
// link + unlink where the file system has no RENAME_NOREPLACE.
std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The unique temporary name used for `target`: ".{name}.{pid}.{random}.tmp"
// in the same folder.
std::filesystem::path temporary_name_for(const std::filesystem::path& target);

// Removes the temporary files of temporary_name_for's form directly in `dir`
// whose writer no longer runs (one killed between its write and its rename);
// answers how many went. Files of this process and of any running one stay.
// Blocking; never fails (an unreadable folder removes nothing).
std::size_t remove_stale_temporaries(const std::filesystem::path& dir) noexcept;

}  // namespace kal::helper::files
