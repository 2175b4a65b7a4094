/*
 * Writes a whole file under a temporary name and then renames it to the target. write_temporary
 * owns the temporary file until it succeeds; after that write_file_atomic must rename or unlink it
 * on each path.
 */
#include "helper/files/atomic_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "helper/files/fd.hpp"

namespace kal::helper::files {
namespace fs = std::filesystem;

std::error_code move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  // These two codes mean that the file system or the kernel lacks the flag; other errors, EEXIST
  // among them, are final.
  if (code != EINVAL && code != ENOSYS) return {code, std::generic_category()};
  // No RENAME_NOREPLACE here: a hard link fails on a present name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  ::unlink(from.c_str());
  return {};
}

std::expected<fs::path, WriteError> write_temporary(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                    Sweep sweep) {
  // Sweeps before the new temporary file exists, so it cannot meet that one.
  if (sweep == Sweep::target) remove_stale_temporaries_of(target);
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = temporary_name_for(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a taken name is worth another try; after 16 taken names the error is EEXIST.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(WriteError{WriteStep::create, temp, errno_text(errno)});
  Fd file(fd);
  // The code is passed in as an argument, so errno is read before close and unlink can change it.
  auto failed = [&](int code) {
    file.close();
    ::unlink(temp.c_str());
    return std::unexpected(WriteError{WriteStep::write, temp, errno_text(code)});
  };
  if (!write_all(file.get(), bytes)) return failed(errno);
  // Syncing before the rename keeps a crash from leaving the target's name on missing or partial
  // data.
  if (::fsync(file.get()) != 0) return failed(errno);
  // Some file systems report a failed write only at close, so its result counts too.
  if (file.close() != 0) return failed(errno);
  return temp;
}

std::expected<Written, WriteError> write_file_atomic(const fs::path& target,
                                                     std::span<const std::uint8_t> bytes, Existing existing,
                                                     Sweep sweep) {
  auto written = write_temporary(target, bytes, sweep);
  if (!written) return std::unexpected(std::move(written.error()));
  const fs::path temp = std::move(*written);
  auto failed = [&](WriteStep step, int code) {
    ::unlink(temp.c_str());
    return std::unexpected(WriteError{step, temp, errno_text(code)});
  };

  if (existing == Existing::replace) {
    // Only chooses between `replaced` and `created` in the answer; the rename is the same either
    // way.
    const bool present = ::access(target.c_str(), F_OK) == 0;
    if (::rename(temp.c_str(), target.c_str()) != 0) return failed(WriteStep::rename, errno);
    return present ? Written::replaced : Written::created;
  }
  const std::error_code moved = move_no_replace(temp, target);
  if (!moved) return Written::created;
  // With Existing::keep a taken name is a success, and the new bytes are dropped without being
  // compared.
  if (moved.value() == EEXIST && existing == Existing::keep) {
    ::unlink(temp.c_str());
    return Written::kept;
  }
  return failed(WriteStep::rename, moved.value());
}

}  // namespace kal::helper::files
