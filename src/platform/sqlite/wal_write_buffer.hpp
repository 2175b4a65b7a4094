#pragma once
// A VFS over the default one that gathers the writes to a write-ahead log in
// memory and hands them to the file system in one call once a commit frame
// is complete: SQLite writes each frame with two calls (its 24-byte header,
// then the page), so a commit of 300 pages costs 600 writes without it.
//
// The log's content on disk is the same at every point another connection
// can look at it: the buffer is written before the commit frame's write
// returns (the commit is published in the shared index only afterwards),
// and before any read, sync, truncation, size query, file control or close
// of the log. What a crash loses is what a crash loses without it: the
// frames of a transaction whose commit frame was not written yet. A failed
// write of the buffer is the answer of the write that completed the commit,
// so the commit fails as it would have. Other files are opened by the
// default VFS as they are.
namespace kal::platform::sqlite {

// The VFS's name for sqlite3_open_v2 (a connection option's "vfs").
inline constexpr const char* wal_write_buffer_vfs = "kal-walbuf";

// Registers the VFS over the current default one, never as the default;
// once, before the first connection opens. False when SQLite refused it.
bool register_wal_write_buffer() noexcept;

}  // namespace kal::platform::sqlite
