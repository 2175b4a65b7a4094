#pragma once
// A VFS over the default one that gathers the writes to a write-ahead log in
// memory and hands them to the file system in a few large writes once a
// commit frame is complete: SQLite writes each frame with two calls (its
// 24-byte header, then the page), so a commit of 300 pages costs 600 writes
// without it.
//
// The log's content on disk is the same at every point another connection
// can look at it: the buffer is written before the commit frame's write
// returns (the commit is published in the shared index only afterwards),
// and before any read, sync, truncation, size query, file control or close
// of the log. What a crash loses is what a crash loses without it: the
// frames of a transaction whose commit frame was not written yet. A failed
// write of the buffer is the answer of the write that completed the commit,
// so the commit fails as it would have. Frames a rolled-back transaction
// left in the buffer reach the file before its connection lets go of the
// log's write lock, so no later writer's frames lie under them: the
// database file is wrapped for that alone. Journals and temporary files are
// the default VFS's own.
#include <cstdint>

namespace kal::platform::sqlite {

// The VFS's name for sqlite3_open_v2 (a connection option's "vfs").
inline constexpr const char* wal_write_buffer_vfs = "kal-walbuf";

// Registers the VFS over the current default one, never as the default;
// once, before the first connection opens. False when SQLite refused it.
bool register_wal_write_buffer() noexcept;

// Bytes this process handed to the file system for the logs opened through
// the VFS, since it started (a measure of what the commits cost).
std::uint64_t log_bytes_written() noexcept;

}  // namespace kal::platform::sqlite
