/*
 * Changes an audio file either by patching byte ranges in place or by writing a whole replacement
 * beside it and renaming it over. The in-place path finds the bytes that differ, stores the old
 * ones in an undo record, patches and syncs the file, and only then voids the record.
 * finish_interrupted_writes later takes the records whose writer is gone and lets settle put the
 * old bytes back or drop the record. encode_record and decode_record share one byte layout and
 * must change together. Each thread has its own record file, so the undo switch is the only state
 * threads share.
 */
#include "core/audio_metadata/injector/atomic_write.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "helper/files/fd.hpp"
#include "helper/files/temporary.hpp"
#include "platform/paths/paths.hpp"

namespace kal::core::audio_metadata::injector::atomic_write {
namespace fs = std::filesystem;

namespace {

using helper::files::errno_text;
using helper::files::Fd;
using helper::files::pread_all;
using helper::files::pwrite_all;
using helper::files::random_word;
using helper::files::write_all;

using Digest = std::array<std::uint8_t, SHA256_DIGEST_LENGTH>;

// Its 8 bytes fix the offsets after it (total length at 8, path length at 16), and clear() zeroes
// exactly this many.
constexpr std::string_view record_magic = "KALUNDO1";
constexpr std::string_view record_suffix = ".undo";
// A file changed this long after its record was written is someone else's.
constexpr auto foreign_change = std::chrono::seconds(10);

// Read once per write_in_place call, so a change does not affect a write already under way.
std::atomic<bool> undo_enabled{true};

Digest sha256(std::span<const std::uint8_t> bytes) {
  Digest d{};
  ::SHA256(bytes.data(), bytes.size(), d.data());
  return d;
}

// Little-endian whatever the host's order: 0x0102 goes out as 02 01 and six zeros. decode_record
// reads it back the same way.
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// `old` may view this region's own old_bytes. Moving the region keeps that view valid, because a
// moved vector hands over its buffer; copying it would leave the view on the source's bytes. A
// decoded region fills only old_bytes and leaves `old` empty, which restore() relies on.
struct RecordRegion {
  std::uint64_t offset = 0;
  Digest new_digest{};
  std::vector<std::uint8_t> old_bytes;  // read back from a record, or read from the file
  std::span<const std::uint8_t> old;    // what is written: old_bytes or the caller's copy
};

// The path only finds the file again; device, inode and size tell settle whether it is still the
// same one.
struct Record {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::vector<RecordRegion> regions;
};

// Magic, total length, path, device, inode, size, region count, then per
// region offset, length, SHA-256 of the new bytes and the old bytes; last a
// SHA-256 of everything but the old bytes. A killed write leaves a short
// record, which the length tells. `meta` holds every byte but the old ones;
// the answer is the record as pieces of `meta` and the old bytes.
std::vector<std::span<const std::uint8_t>> encode_record(const Record& r, std::vector<std::uint8_t>& meta) {
  // A 20-byte path and one region of 10 old bytes give 8 + 8 + 8 + 20 + 32 + 32 = 108, plus 16 +
  // 32 + 10 = 58, so 166. The sum must match the bytes laid out below, or the decoder looks for
  // the closing digest in the wrong place.
  std::size_t total = record_magic.size() + 8 + 8 + r.path.size() + 8 * 4 + SHA256_DIGEST_LENGTH;
  for (const RecordRegion& region : r.regions) total += 16 + SHA256_DIGEST_LENGTH + region.old.size();
  meta.assign(record_magic.begin(), record_magic.end());
  put64(meta, total);
  put64(meta, r.path.size());
  meta.insert(meta.end(), r.path.begin(), r.path.end());
  put64(meta, r.device);
  put64(meta, r.inode);
  put64(meta, r.size);
  put64(meta, r.regions.size());
  // Each cut is the position in `meta` where that region's old bytes belong in the finished
  // record.
  std::vector<std::size_t> cuts;
  for (const RecordRegion& region : r.regions) {
    put64(meta, region.offset);
    put64(meta, region.old.size());
    meta.insert(meta.end(), region.new_digest.begin(), region.new_digest.end());
    cuts.push_back(meta.size());
  }
  // Taken before the digest itself is appended, since the decoder hashes the same bytes without
  // it.
  const Digest closing = sha256(meta);
  meta.insert(meta.end(), closing.begin(), closing.end());
  // The pieces point into `meta`, so they are made after its last insert, which could move its
  // buffer. The caller must keep `meta` and the old bytes alive and unchanged while it uses them.
  std::vector<std::span<const std::uint8_t>> pieces;
  std::size_t from = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    pieces.emplace_back(meta.data() + from, cuts[i] - from);
    pieces.push_back(r.regions[i].old);
    from = cuts[i];
  }
  pieces.emplace_back(meta.data() + from, meta.size() - from);
  return pieces;
}

std::optional<Record> decode_record(std::span<const std::uint8_t> bytes) {
  // At least 48 bytes, so the magic and the total length can be read below without a bounds check.
  if (bytes.size() < record_magic.size() + 8 + SHA256_DIGEST_LENGTH) return std::nullopt;
  if (!std::equal(record_magic.begin(), record_magic.end(), bytes.begin())) return std::nullopt;
  std::uint64_t total = 0;
  for (int i = 0; i < 8; ++i) total |= std::uint64_t{bytes[record_magic.size() + i]} << (8 * i);
  // A record may be followed by the rest of a longer, older one.
  if (total > bytes.size() || total < record_magic.size() + 8 + SHA256_DIGEST_LENGTH) return std::nullopt;
  // The total is at least 48 here, so the body holds 16 bytes or more and `pos` starts inside it.
  bytes = bytes.first(static_cast<std::size_t>(total));
  const auto body = bytes.first(bytes.size() - SHA256_DIGEST_LENGTH);
  std::size_t pos = record_magic.size() + 8;
  // Reads the next 8 bytes and advances, or answers false and leaves `pos` where it was. It needs
  // pos <= body.size(), or the subtraction would wrap.
  auto get64 = [&](std::uint64_t& v) {
    if (body.size() - pos < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{body[pos + i]} << (8 * i);
    pos += 8;
    return true;
  };
  Record r;
  std::uint64_t length = 0;
  if (!get64(length) || body.size() - pos < length) return std::nullopt;
  r.path.assign(body.begin() + static_cast<std::ptrdiff_t>(pos),
                body.begin() + static_cast<std::ptrdiff_t>(pos + length));
  pos += static_cast<std::size_t>(length);
  std::uint64_t count = 0;
  if (!get64(r.device) || !get64(r.inode) || !get64(r.size) || !get64(count)) return std::nullopt;
  // Rebuilds what encode_record hashed: all that precedes the first region, then the 48-byte head
  // of each region, without the old bytes between them.
  std::vector<std::uint8_t> hashed(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(pos));
  // Nothing is reserved from `count`: one larger than the regions present runs out of body and the
  // record is refused.
  for (std::uint64_t i = 0; i < count; ++i) {
    RecordRegion region;
    const std::size_t start = pos;
    if (!get64(region.offset) || !get64(length)) return std::nullopt;
    if (body.size() - pos < SHA256_DIGEST_LENGTH + length) return std::nullopt;
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(pos), SHA256_DIGEST_LENGTH,
                region.new_digest.begin());
    pos += SHA256_DIGEST_LENGTH;
    hashed.insert(hashed.end(), body.begin() + static_cast<std::ptrdiff_t>(start),
                  body.begin() + static_cast<std::ptrdiff_t>(pos));
    region.old_bytes.assign(body.begin() + static_cast<std::ptrdiff_t>(pos),
                            body.begin() + static_cast<std::ptrdiff_t>(pos + length));
    pos += static_cast<std::size_t>(length);
    r.regions.push_back(std::move(region));
  }
  // Bytes left over mean that the region count and the total length disagree.
  if (pos != body.size()) return std::nullopt;
  const Digest closing = sha256(hashed);
  if (!std::equal(closing.begin(), closing.end(), bytes.end() - SHA256_DIGEST_LENGTH)) return std::nullopt;
  return r;
}

// Puts the old bytes back and syncs; false when a write fails.
bool restore(int fd, const Record& record) {
  // A record built by write_in_place carries its bytes in `old`, a decoded one in old_bytes. The
  // sync comes before the answer because callers void the record on true.
  for (const RecordRegion& region : record.regions)
    if (!pwrite_all(fd, region.old.empty() ? std::span<const std::uint8_t>(region.old_bytes) : region.old,
                    region.offset))
      return false;
  return ::fsync(fd) == 0;
}

// This thread's record file, made once and voided after each write by
// zeroing its magic (truncated when large): a record that does not decode
// is no pending work. Removed when the thread ends.
class RecordFile {
 public:
  // A killed process does not get here, so its record stays on disk for finish_interrupted_writes.
  ~RecordFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  // Makes the file on first use, then lays the pieces end to end from offset 0 over whatever an
  // earlier record left.
  Result<void> write(const std::vector<std::span<const std::uint8_t>>& pieces) {
    if (fd_ < 0)
      if (auto made = make(); !made) return made;
    std::uint64_t offset = 0;
    for (const auto& piece : pieces) {
      if (!pwrite_all(fd_, piece, offset)) return fail(errno_text(errno));
      offset += piece.size();
      // The most the file has held since it was last emptied, not the size of the latest record:
      // 5000 bytes followed by 300 leave it at 5000.
      length_ = std::max(length_, offset);
    }
    return {};
  }
  // Rewriting a kept file costs less than truncating and growing it again.
  void clear() noexcept {
    if (fd_ < 0) return;
    static constexpr std::array<std::uint8_t, record_magic.size()> zeros{};
    // Above 4 MiB the file is cut to nothing, which gives the space back; at 4 MiB or less only
    // the magic is zeroed, enough for decode_record to refuse it.
    const bool voided = length_ > kept_length ? ::ftruncate(fd_, 0) == 0 : pwrite_all(fd_, zeros, 0);
    if (length_ > kept_length && voided) length_ = 0;
    // A record that still decodes could later roll back a finished write, so when voiding fails
    // the file itself goes. The next write() then makes a new one.
    if (!voided) {
      ::close(fd_);
      ::unlink(path_.c_str());
      fd_ = -1;
      length_ = 0;
    }
  }

 private:
  Result<void> make() {
    const fs::path dir = pending_dir();
    if (const auto ec = platform::paths::create_private_dirs(dir)) return fail(ec.message());
    for (int attempt = 0; attempt < 16; ++attempt) {
      // finish_interrupted_writes cuts the suffix off and parses the rest to learn which process
      // wrote the record, so both sides must keep this form.
      fs::path path = dir / fmt::format("{}-{:016x}{}", ::getpid(), random_word(), record_suffix);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        // O_EXCL refuses a name already taken; another random word is tried, up to 16 times.
        if (errno == EEXIST) continue;
        return fail(errno_text(errno));
      }
      // Set only on success, so a failed make() leaves fd_ at -1 and the next write() tries again.
      fd_ = fd;
      path_ = std::move(path);
      return {};
    }
    return fail(errno_text(EEXIST));
  }

  static constexpr std::uint64_t kept_length = 4ull << 20;
  int fd_ = -1;
  fs::path path_;
  std::uint64_t length_ = 0;
};

RecordFile& record_file() {
  // One file per thread needs no lock, but it holds a single record: the next write on this thread
  // overwrites it.
  thread_local RecordFile file;
  return file;
}

// `removed` means there is nothing more to do for the record; `kept` leaves it for a later run to
// try again.
enum class Settled { removed, kept };

// Restores only when the file is still the recorded one and at least one region does not hold its
// new bytes. Identity and time are compared first, before any file content is read and hashed.
Settled settle(const fs::path& record_path) {
  auto drop = [&] {
    ::unlink(record_path.c_str());
    return Settled::removed;
  };
  Fd rfd(::open(record_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat rst {};
  if (rfd.get() < 0 || ::fstat(rfd.get(), &rst) != 0 || !S_ISREG(rst.st_mode)) return drop();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rst.st_size));
  if (!pread_all(rfd.get(), bytes, 0)) return drop();
  rfd.close();
  const auto record = decode_record(bytes);
  if (!record) return drop();
  Fd fd(::open(record->path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  // A file that is missing now may come back, for instance on a volume not mounted yet, so its
  // record stays.
  if (fd.get() < 0) return errno == ENOENT ? Settled::kept : drop();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Settled::kept;
  // An in-place write does not change the size, so another size, like another inode, means the old
  // bytes do not belong in this file.
  if (static_cast<std::uint64_t>(st.st_dev) != record->device ||
      static_cast<std::uint64_t>(st.st_ino) != record->inode ||
      static_cast<std::uint64_t>(st.st_size) != record->size)
    return drop();
  const auto written =
      std::chrono::seconds(rst.st_mtim.tv_sec) + std::chrono::nanoseconds(rst.st_mtim.tv_nsec);
  const auto changed = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  // With a record last written at 100 s, a file changed at 109 s is still examined and one changed
  // at 111 s is left as it is.
  if (changed > written + foreign_change) return drop();
  // All regions new means the write was complete and only its record was left behind. One region
  // that differs is enough to put every region back, so the file never keeps a mix.
  bool all_new = true;
  std::vector<std::uint8_t> current;
  for (const RecordRegion& region : record->regions) {
    current.resize(region.old_bytes.size());
    if (!pread_all(fd.get(), current, region.offset)) return drop();
    if (sha256(current) != region.new_digest) {
      all_new = false;
      break;
    }
  }
  if (all_new) return drop();
  // Kept on failure so that a later run can repeat it; writing the same old bytes twice does no
  // harm.
  if (!restore(fd.get(), *record)) return Settled::kept;
  return drop();
}

}  // namespace

void set_undo_records(bool enabled) noexcept {
  undo_enabled.store(enabled);
}

fs::path pending_dir() {
  return platform::paths::app_data_dir() / "pending-writes";
}

Result<fs::path> temp_path_for(const fs::path& path) {
  // "/" is refused here; "/music/" passes but has an empty file name and is refused below.
  if (path.empty() || !path.has_relative_path()) return fail("chemin sans dossier parent");
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return fail("chemin sans nom de fichier");
  return helper::files::temporary_name_for(path);
}

Result<void> write_in_place(const fs::path& path, std::span<const Region> regions) {
  // A killed rebuild of this file may have left its temporary file.
  helper::files::remove_stale_temporaries_of(path);
  // Open for reading too, because missing old bytes are read through the same descriptor. Without
  // O_CREAT a missing file is an error.
  Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(errno_text(EINVAL));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Subtracting from `size` avoids an overflow in offset + length. In a 100-byte file, 10 bytes at
  // offset 90 pass and 11 are refused. The file can therefore not grow here, which settle's size
  // check depends on.
  for (const Region& region : regions)
    if (region.offset > size || region.bytes.size() > size - region.offset) return fail(errno_text(EINVAL));

  Record record;
  bool recorded = false;
  // Without undo records the caller's regions are written whole; with them this list is emptied
  // and refilled with the trimmed ones.
  std::vector<Region> writes(regions.begin(), regions.end());
  if (undo_enabled.load()) {
    std::error_code ec;
    // The record may be settled by a process with another working directory, so a relative path
    // would not do.
    const fs::path absolute = fs::absolute(path, ec);
    record.path = ec ? path.native() : absolute.native();
    record.device = static_cast<std::uint64_t>(st.st_dev);
    record.inode = static_cast<std::uint64_t>(st.st_ino);
    record.size = size;
    // Reserved: the spans below view the old bytes of earlier regions.
    record.regions.reserve(regions.size());
    writes.clear();
    for (const Region& region : regions) {
      RecordRegion& saved = record.regions.emplace_back();
      // The caller's copy is used without a read when its length matches, and must then hold what
      // is really in the file, because a rollback writes it back.
      std::span<const std::uint8_t> old = region.old;
      if (old.size() != region.bytes.size()) {
        saved.old_bytes.resize(region.bytes.size());
        if (!pread_all(fd.get(), saved.old_bytes, region.offset)) return fail(errno_text(errno));
        old = saved.old_bytes;
      }
      // Only the bytes that change are recorded and written.
      std::size_t lo = 0, hi = region.bytes.size();
      while (lo < hi && old[lo] == region.bytes[lo]) ++lo;
      while (hi > lo && old[hi - 1] == region.bytes[hi - 1]) --hi;
      // Nothing differs in this region. Its entry is dropped so that the record lists the same
      // regions as `writes`.
      if (lo == hi) {
        record.regions.pop_back();
        continue;
      }
      // Old ABCDEF and new ABxyEF at offset 100 give lo = 2 and hi = 4, so only two bytes at
      // offset 102 are recorded and written.
      const auto bytes = region.bytes.subspan(lo, hi - lo);
      saved.offset = region.offset + lo;
      saved.old = old.subspan(lo, hi - lo);
      saved.new_digest = sha256(bytes);
      writes.push_back({saved.offset, bytes, saved.old});
    }
    // The file already holds every new byte, so neither it nor the record file is touched.
    if (writes.empty()) return {};
    // Declared outside the call because the record's pieces view it until write() returns.
    std::vector<std::uint8_t> meta;
    if (auto written = record_file().write(encode_record(record, meta)); !written) {
      // The target is still untouched, so the partial record is simply voided.
      record_file().clear();
      return fail(written.error());
    }
    recorded = true;
  }
  for (const Region& region : writes) {
    if (!pwrite_all(fd.get(), region.bytes, region.offset)) {
      // Saved first, since the calls made by restore() may overwrite errno.
      const int code = errno;
      if (recorded && restore(fd.get(), record)) record_file().clear();
      return fail(errno_text(code));
    }
  }
  // The size is unchanged, so syncing the data is enough for the new bytes to be read back.
  if (::fdatasync(fd.get()) != 0) {
    const int code = errno;
    if (recorded && restore(fd.get(), record)) record_file().clear();
    return fail(errno_text(code));
  }
  // Only after the sync: until then the record is the way back to the old bytes.
  if (recorded) record_file().clear();
  if (fd.close() != 0) return fail(errno_text(errno));
  return {};
}

// Writes at the current position of `to`, which both loops advance, and reads `from` at an
// explicit offset, so the position of `from` does not move. in_offset and `length` carry the
// progress from the first loop into the second.
Result<void> copy_range(int from, int to, std::uint64_t offset, std::uint64_t length) {
  // Pieces of 64 MiB, each one's writeback started at once, so the final
  // fsync finds most of the copy on disk already.
  constexpr std::uint64_t piece = 64ull << 20;
  auto in_offset = static_cast<off_t>(offset);
  bool plain = false;
  while (length > 0 && !plain) {
    const off_t out_start = ::lseek(to, 0, SEEK_CUR);
    const ssize_t n = ::copy_file_range(from, &in_offset, to, nullptr,
                                        static_cast<std::size_t>(std::min(length, piece)), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // These errors mean copy_file_range cannot serve this pair of descriptors. The plain loop
      // takes over at in_offset, so bytes already copied are not copied again.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
        plain = true;
        break;
      }
      return fail(errno_text(errno));
    }
    // The source ended early, which counts as success.
    if (n == 0) return {};
    // Only a head start, so its result is ignored; replace_file_with still syncs the whole file.
    if (out_start >= 0) ::sync_file_range(to, out_start, n, SYNC_FILE_RANGE_WRITE);
    length -= static_cast<std::uint64_t>(n);
  }
  if (length == 0) return {};
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 20)));
  while (length > 0) {
    const ssize_t n =
        ::pread(from, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size())),
                in_offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) return {};
    if (!write_all(to, std::span(buffer.data(), static_cast<std::size_t>(n)))) return fail(errno_text(errno));
    in_offset += n;
    length -= static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void> write_bytes(int fd, std::span<const std::uint8_t> bytes) {
  if (!write_all(fd, bytes)) return fail(errno_text(errno));
  return {};
}

Result<void> rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename,
                               const Sleeper& sleep) {
  constexpr std::array<int, 4> waits_ms = {40, 80, 160, 320};
  int code = 0;
  // One more pass than there are waits: pass 0 renames at once and pass 4 follows the 320 ms wait,
  // so a lasting failure has waited 600 ms in all. Every error is retried, and only the last code
  // is reported.
  for (std::size_t attempt = 0; attempt <= waits_ms.size(); ++attempt) {
    if (attempt > 0) {
      const auto wait = std::chrono::milliseconds(waits_ms[attempt - 1]);
      if (sleep)
        sleep(wait);
      else
        std::this_thread::sleep_for(wait);
    }
    code = rename ? rename(from, to) : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
    if (code == 0) return {};
  }
  if (code == EACCES || code == EPERM)
    return fail(
        "le fichier est ouvert par une autre application, ou protégé en écriture. Sur un partage réseau, une "
        "lecture "
        "en cours suffit à empêcher son remplacement.");
  return fail(errno_text(code));
}

Result<void> replace_file_with(const fs::path& path, const Writer& writer) {
  auto temp = temp_path_for(path);
  if (!temp) return fail(temp.error());
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errno_text(errno));
  // A rename needs write access to the folder only, so without this check a read-only file would
  // be replaced.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno_text(errno));
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno_text(errno));
  helper::files::remove_stale_temporaries_of(path);

  // The mode is provisional: the umask narrows it, and fchmod sets the old file's mode once the
  // content is written.
  Fd fd(::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(errno_text(errno));
  // The error text is built before this runs, so the close and unlink cannot change the errno it
  // reports.
  auto failed = [&](std::string text) {
    fd.close();
    ::unlink(temp->c_str());
    return fail(std::move(text));
  };
  if (auto wrote = writer(fd.get()); !wrote) return failed(wrote.error());
  if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return failed(errno_text(errno));
  // Must precede the rename, or a power cut could leave the file's name on content that never
  // reached the disk.
  if (::fsync(fd.get()) != 0) return failed(errno_text(errno));
  if (fd.close() != 0) return failed(errno_text(errno));
  if (auto renamed = rename_with_retry(*temp, path); !renamed) {
    ::unlink(temp->c_str());
    return fail(renamed.error());
  }
  // Makes the rename itself durable. The new file is already in place, so a failure here is not
  // reported.
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

std::size_t finish_interrupted_writes() noexcept {
  std::size_t settled = 0;
  // Paths and buffers can throw while allocating. The count so far is then returned, and records
  // not yet reached stay for the next run.
  try {
    std::error_code ec;
    // A folder that does not exist sets `ec`, so the loop is skipped and the answer is 0.
    fs::directory_iterator it(pending_dir(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string file_name = it->path().filename().native();
      std::string_view name = file_name;
      if (!name.ends_with(record_suffix)) continue;
      name.remove_suffix(record_suffix.size());
      const auto owner = helper::files::parse_writer_stem(name);
      if (!owner) continue;
      struct stat st {};
      // A record whose writer still runs is left alone, since settling it could undo a write in
      // progress.
      if (::lstat(it->path().c_str(), &st) != 0 || !helper::files::writer_gone(*owner, st.st_mtim)) continue;
      if (settle(it->path()) == Settled::removed) ++settled;
    }
  } catch (...) {
  }
  return settled;
}

}  // namespace kal::core::audio_metadata::injector::atomic_write
