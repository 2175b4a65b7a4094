#include "platform/sqlite/wal_write_buffer.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kal::platform::sqlite {

namespace {

constexpr sqlite3_int64 log_header_size = 32;
constexpr sqlite3_int64 frame_header_size = 24;
constexpr std::size_t first_capacity = std::size_t{256} << 10;
constexpr std::size_t most_capacity = std::size_t{4} << 20;
// A buffer grown past this for a large commit is given back after it.
constexpr std::size_t kept_capacity = std::size_t{1} << 20;
// The default VFS writes at most 128 KiB - 1 bytes per call (it masks the
// length with 0x1ffff): the buffer goes out in pieces below that.
constexpr std::size_t largest_write = std::size_t{124} << 10;

sqlite3_vfs* root = nullptr;

struct MainFile;

// How each record below begins: the default VFS's file behind ours.
struct Wrapped {
  sqlite3_file base;
  sqlite3_file* real;
};

// A method passed on as it is to the default VFS's file.
template <auto Method, class... A>
auto forward(sqlite3_file* file, A... args) {
  sqlite3_file* real = reinterpret_cast<Wrapped*>(file)->real;
  return (real->pMethods->*Method)(real, args...);
}

// An open log: the default VFS's file follows this record in the memory
// SQLite gives the open.
struct LogFile {
  sqlite3_file base;
  sqlite3_file* real;
  MainFile* main;  // the database file it belongs to, while both are open
  unsigned char* buffer;
  std::size_t capacity;
  std::size_t length;
  sqlite3_int64 start;         // file offset of buffer[0]
  sqlite3_int64 appended_end;  // end of the furthest write of this handle: where appends go
  sqlite3_int64 frame_size;    // header and page; 0 not known yet, -1 not a log we know (no buffering)
  sqlite3_int64 commit_end;    // end of a commit frame whose header was written; -1 none
};
static_assert(sizeof(LogFile) % 8 == 0);

// An open database file, told when its connection lets the log's write lock go.
struct MainFile {
  sqlite3_file base;
  sqlite3_file* real;
  LogFile* log;
};
static_assert(sizeof(MainFile) % 8 == 0);

LogFile* log_of(sqlite3_file* file) { return reinterpret_cast<LogFile*>(file); }
MainFile* main_of(sqlite3_file* file) { return reinterpret_cast<MainFile*>(file); }

std::uint32_t read_be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The frame size a log header gives, or -1.
sqlite3_int64 frame_size_of(const unsigned char* header) {
  if ((read_be32(header) & 0xFFFFFFFEu) != 0x377f0682u) return -1;
  const std::uint32_t page = read_be32(header + 8);
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return -1;
  return frame_header_size + page;
}

std::atomic<std::uint64_t> log_written{0};

int write_through(LogFile* f, const void* data, int amount, sqlite3_int64 offset) {
  const int rc = f->real->pMethods->xWrite(f->real, data, amount, offset);
  if (rc == SQLITE_OK && amount > 0) log_written.fetch_add(static_cast<std::uint64_t>(amount), std::memory_order_relaxed);
  return rc;
}

int flush(LogFile* f) {
  int rc = SQLITE_OK;
  for (std::size_t done = 0; done < f->length && rc == SQLITE_OK; done += largest_write) {
    const std::size_t piece = std::min(largest_write, f->length - done);
    rc = write_through(f, f->buffer + done, static_cast<int>(piece), f->start + static_cast<sqlite3_int64>(done));
  }
  f->length = 0;
  if (f->capacity > kept_capacity) {
    std::free(f->buffer);
    f->buffer = nullptr;
    f->capacity = 0;
  }
  return rc;
}

bool reserve(LogFile* f, std::size_t size) {
  if (size <= f->capacity) return true;
  std::size_t capacity = std::max(f->capacity, first_capacity);
  while (capacity < size) capacity *= 2;
  auto* grown = static_cast<unsigned char*>(std::realloc(f->buffer, capacity));
  if (grown == nullptr) return false;
  f->buffer = grown;
  f->capacity = capacity;
  return true;
}

// The frame size, read from the file's header when the log was begun by
// another handle.
void learn_frame_size(LogFile* f) {
  unsigned char header[log_header_size];
  const int rc = f->real->pMethods->xRead(f->real, header, sizeof header, 0);
  f->frame_size = rc == SQLITE_OK ? frame_size_of(header) : -1;
}

// Notes a commit frame whose header the write of `bytes` at [from, to) wrote.
void note_commits(LogFile* f, const unsigned char* bytes, sqlite3_int64 from, sqlite3_int64 to) {
  const sqlite3_int64 size = f->frame_size;
  // Frame headers whose commit field (bytes 4 to 7) the write may have touched.
  for (sqlite3_int64 k = std::max<sqlite3_int64>(0, (from - 8 - log_header_size) / size);; ++k) {
    const sqlite3_int64 frame = log_header_size + k * size;
    if (frame + 4 >= to) break;
    if (frame + 8 <= from) continue;
    // A field only partly written here counts as a commit: one write more, never one too few.
    const bool whole = frame + 4 >= from && frame + 8 <= to;
    if (!whole || read_be32(bytes + (frame + 4 - from)) != 0) f->commit_end = std::max(f->commit_end, frame + size);
  }
}

// Whether the commit frame noted is now whole on file or in the buffer.
bool commit_complete(const LogFile* f, sqlite3_int64 write_end) {
  if (f->commit_end < 0) return false;
  if (write_end >= f->commit_end) return true;
  const sqlite3_int64 commit_start = f->commit_end - f->frame_size;
  return f->length > 0 && f->start <= commit_start &&
         f->start + static_cast<sqlite3_int64>(f->length) >= f->commit_end;
}

// Appends (and overwrites of what the buffer holds) are gathered; any other
// write, as a header rewritten behind the log's end, goes to the file at
// once, after the buffer, so its error is the write's own.
int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* f = log_of(file);
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (offset == 0 && amount >= log_header_size) {
    f->frame_size = frame_size_of(bytes);
    f->appended_end = 0;  // the log starts again
  } else if (f->frame_size == 0) {
    learn_frame_size(f);
  }
  const sqlite3_int64 end = offset + amount;
  const auto size = static_cast<std::size_t>(amount);
  const sqlite3_int64 buffered_end = f->start + static_cast<sqlite3_int64>(f->length);
  int rc = SQLITE_OK;
  if (f->frame_size < 0 || amount <= 0) {
    if (rc = flush(f); rc == SQLITE_OK) rc = write_through(f, data, amount, offset);
  } else if (f->length > 0 && offset >= f->start && end <= buffered_end) {
    std::memcpy(f->buffer + (offset - f->start), bytes, size);
  } else if (f->length > 0 && offset == buffered_end && f->length + size <= most_capacity &&
             reserve(f, f->length + size)) {
    std::memcpy(f->buffer + f->length, bytes, size);
    f->length += size;
  } else if (rc = flush(f); rc != SQLITE_OK) {
    // The buffer could not be written: nor is this.
  } else if (offset < f->appended_end || size > largest_write || !reserve(f, size)) {
    rc = write_through(f, data, amount, offset);
  } else {
    std::memcpy(f->buffer, bytes, size);
    f->start = offset;
    f->length = size;
  }
  if (rc != SQLITE_OK) {
    f->commit_end = -1;
    return rc;
  }
  f->appended_end = std::max(f->appended_end, end);
  if (f->frame_size > 0) note_commits(f, bytes, offset, end);
  if (!commit_complete(f, end)) return SQLITE_OK;
  f->commit_end = -1;
  return flush(f);
}

int log_close(sqlite3_file* file) {
  auto* f = log_of(file);
  const int flushed = flush(f);
  const int closed = f->real->pMethods->xClose(f->real);
  std::free(f->buffer);
  f->buffer = nullptr;
  f->capacity = 0;
  if (f->main != nullptr) f->main->log = nullptr;
  f->main = nullptr;
  return flushed != SQLITE_OK ? flushed : closed;
}

// A method of the log passed on once the buffer is on the file.
template <auto Method, class... A>
int after_flush(sqlite3_file* file, A... args) {
  if (const int rc = flush(log_of(file)); rc != SQLITE_OK) return rc;
  return forward<Method>(file, args...);
}

int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  auto* f = log_of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  f->appended_end = std::min(f->appended_end, size);
  return f->real->pMethods->xTruncate(f->real, size);
}

// SQLite keeps a log's shared memory and mapping on the database file.
const sqlite3_io_methods log_methods = {
    1,
    log_close,
    after_flush<&sqlite3_io_methods::xRead, void*, int, sqlite3_int64>,
    log_write,
    log_truncate,
    after_flush<&sqlite3_io_methods::xSync, int>,
    after_flush<&sqlite3_io_methods::xFileSize, sqlite3_int64*>,
    forward<&sqlite3_io_methods::xLock, int>,
    forward<&sqlite3_io_methods::xUnlock, int>,
    forward<&sqlite3_io_methods::xCheckReservedLock, int*>,
    after_flush<&sqlite3_io_methods::xFileControl, int, void*>,
    forward<&sqlite3_io_methods::xSectorSize>,
    forward<&sqlite3_io_methods::xDeviceCharacteristics>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The database file: the default VFS's own methods, and one step more when
// the log's write lock (the shared-memory lock 0) is let go: a transaction
// rolled back may leave frames of pages spilled to the log in the buffer,
// beyond the log's end. They reach the file while the lock is still held,
// so the next writer's frames come after them and never under them.
int main_close(sqlite3_file* file) {
  auto* m = main_of(file);
  if (m->log != nullptr) m->log->main = nullptr;
  m->log = nullptr;
  return m->real->pMethods->xClose(m->real);
}

int main_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  auto* m = main_of(file);
  // Rolled-back frames only: the transaction is over, an error changes nothing of it.
  if (m->log != nullptr && offset == 0 && n == 1 && flags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE))
    (void)flush(m->log);
  return m->real->pMethods->xShmLock(m->real, offset, n, flags);
}

const sqlite3_io_methods main_methods = {
    3,
    main_close,
    forward<&sqlite3_io_methods::xRead, void*, int, sqlite3_int64>,
    forward<&sqlite3_io_methods::xWrite, const void*, int, sqlite3_int64>,
    forward<&sqlite3_io_methods::xTruncate, sqlite3_int64>,
    forward<&sqlite3_io_methods::xSync, int>,
    forward<&sqlite3_io_methods::xFileSize, sqlite3_int64*>,
    forward<&sqlite3_io_methods::xLock, int>,
    forward<&sqlite3_io_methods::xUnlock, int>,
    forward<&sqlite3_io_methods::xCheckReservedLock, int*>,
    forward<&sqlite3_io_methods::xFileControl, int, void*>,
    forward<&sqlite3_io_methods::xSectorSize>,
    forward<&sqlite3_io_methods::xDeviceCharacteristics>,
    forward<&sqlite3_io_methods::xShmMap, int, int, int, void volatile**>,
    main_shm_lock,
    forward<&sqlite3_io_methods::xShmBarrier>,
    forward<&sqlite3_io_methods::xShmUnmap, int>,
    forward<&sqlite3_io_methods::xFetch, sqlite3_int64, int, void**>,
    forward<&sqlite3_io_methods::xUnfetch, sqlite3_int64, void*>,
};

int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  const bool is_log = (flags & SQLITE_OPEN_WAL) != 0;
  // Journals and temporary files are the default VFS's own, in the same memory.
  if (!is_log && (flags & SQLITE_OPEN_MAIN_DB) == 0) return root->xOpen(root, name, file, flags, out_flags);
  sqlite3_file* real = nullptr;
  if (is_log) {
    auto* f = log_of(file);
    std::memset(f, 0, sizeof(LogFile));
    f->real = real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->commit_end = -1;
  } else {
    auto* m = main_of(file);
    std::memset(m, 0, sizeof(MainFile));
    m->real = real = reinterpret_cast<sqlite3_file*>(m + 1);
  }
  const int rc = root->xOpen(root, name, real, flags, out_flags);
  // The real file's methods must be at least version 3 for the database file's forwarding.
  if (rc != SQLITE_OK || (!is_log && real->pMethods->iVersion < 3)) {
    if (real->pMethods != nullptr && rc == SQLITE_OK) real->pMethods->xClose(real);
    file->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  if (!is_log) {
    file->pMethods = &main_methods;
    return SQLITE_OK;
  }
  auto* f = log_of(file);
  file->pMethods = &log_methods;
  // Its database file, when that is ours (SQLite gives a log the name of its database's).
  if (sqlite3_file* db = sqlite3_database_file_object(name); db != nullptr && db->pMethods == &main_methods) {
    f->main = main_of(db);
    f->main->log = f;
  }
  return SQLITE_OK;
}

// A VFS method passed on as it is to the default VFS.
template <auto Method, class... A>
auto pass(sqlite3_vfs*, A... args) {
  return (root->*Method)(root, args...);
}

}  // namespace

bool register_wal_write_buffer() noexcept {
  static sqlite3_vfs vfs;
  static const bool registered = [] {
    root = sqlite3_vfs_find(nullptr);
    // The forwarding below needs every method of a version-3 VFS.
    if (root == nullptr || root->iVersion < 3) return false;
    vfs.iVersion = 3;
    vfs.szOsFile = static_cast<int>(std::max(sizeof(LogFile), sizeof(MainFile))) + root->szOsFile;
    vfs.mxPathname = root->mxPathname;
    vfs.zName = wal_write_buffer_vfs;
    vfs.xOpen = vfs_open;
    vfs.xDelete = pass<&sqlite3_vfs::xDelete, const char*, int>;
    vfs.xAccess = pass<&sqlite3_vfs::xAccess, const char*, int, int*>;
    vfs.xFullPathname = pass<&sqlite3_vfs::xFullPathname, const char*, int, char*>;
    vfs.xDlOpen = pass<&sqlite3_vfs::xDlOpen, const char*>;
    vfs.xDlError = pass<&sqlite3_vfs::xDlError, int, char*>;
    vfs.xDlSym = pass<&sqlite3_vfs::xDlSym, void*, const char*>;
    vfs.xDlClose = pass<&sqlite3_vfs::xDlClose, void*>;
    vfs.xRandomness = pass<&sqlite3_vfs::xRandomness, int, char*>;
    vfs.xSleep = pass<&sqlite3_vfs::xSleep, int>;
    vfs.xCurrentTime = pass<&sqlite3_vfs::xCurrentTime, double*>;
    vfs.xGetLastError = pass<&sqlite3_vfs::xGetLastError, int, char*>;
    vfs.xCurrentTimeInt64 = pass<&sqlite3_vfs::xCurrentTimeInt64, sqlite3_int64*>;
    vfs.xSetSystemCall = pass<&sqlite3_vfs::xSetSystemCall, const char*, sqlite3_syscall_ptr>;
    vfs.xGetSystemCall = pass<&sqlite3_vfs::xGetSystemCall, const char*>;
    vfs.xNextSystemCall = pass<&sqlite3_vfs::xNextSystemCall, const char*>;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  return registered;
}

std::uint64_t log_bytes_written() noexcept { return log_written.load(std::memory_order_relaxed); }

}  // namespace kal::platform::sqlite
