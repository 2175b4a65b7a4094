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

#include "helper/files/temporary.hpp"

namespace kal::helper::files {

// What happens when the target name is already taken at the rename.
enum class Existing {
  fail,     // the write fails at the rename with "File exists"
  keep,     // the present file stays and the write counts as done (content-addressed names)
  replace,  // the present file is replaced atomically (a deliberate rewrite)
};

enum class Written { created, kept, replaced };

// Whether a write first removes the temporary files its target's killed
// writers left (one read of the target's folder). `none` for the bulk
// writes of the cover store, which is swept whole at start instead.
enum class Sweep { target, none };

enum class WriteStep { create, write, rename };

struct WriteError {
  WriteStep step;
  std::filesystem::path temp;  // the temporary file tried (removed again)
  std::string message;         // the system's text
};

// The temporary file (temporary_name_for) is created with
// O_CREAT|O_EXCL|O_NOFOLLOW (mode 0666 before the umask), written in full,
// fsynced, closed, then renamed with RENAME_NOREPLACE (a plain rename for
// Existing::replace). On any failure the temporary file is removed.
std::expected<Written, WriteError> write_file_atomic(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes, Existing existing,
                                                     Sweep sweep = Sweep::target);

// The first half of write_file_atomic: the bytes in a new temporary file
// beside `target`, fsynced and closed; answers its path. The caller renames
// it into place (move_no_replace) or removes it.
std::expected<std::filesystem::path, WriteError> write_temporary(const std::filesystem::path& target,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 Sweep sweep = Sweep::target);

// Renames without ever replacing a present `to` (EEXIST then). Falls back to
// link + unlink where the file system has no RENAME_NOREPLACE.
std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kal::helper::files
