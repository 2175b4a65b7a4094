#pragma once
// The files that stand for remote tracks: which local file plays which
// "remote://" path (PREPARED), the few files played last (RECENT), where
// the stream cache and the offline copies lie, and the upkeep of both
// trees. Serves every kind of media server.
//
// Locks are taken in the order RECENT, PREPARED, then the download
// registry; none is held while a file is opened, listed or deleted.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/podcast/download/growing_file.hpp"
#include "platform/ffmpeg/byte_source.hpp"

namespace kal::core::subsonic::stream {

// The stream cache holds at most this many bytes of complete files.
inline constexpr std::uint64_t cache_limit = std::uint64_t{1} << 31;
// RECENT keeps this many files.
inline constexpr std::size_t recent_count = 3;

// Remote path (exact text) → the local file that plays it.
struct Prepared {
  std::mutex mutex;
  std::map<std::string, std::string> files;
};
Prepared& PREPARED();

// The files registered last, oldest first, no two naming one file.
struct Recent {
  std::mutex mutex;
  std::deque<std::string> files;
};
Recent& RECENT();

// app_data_dir() / "servers-cache" and app_data_dir() / "servers-offline".
std::filesystem::path cache_root();
std::filesystem::path offline_root();

// Records `file` as the local file of `remote` (replacing an earlier one)
// and as the newest of RECENT. Never fails.
void register_(const std::string& remote, std::string file);

// The file registered for exactly `remote`, or none. Looks at no file: a
// file deleted since is still answered.
std::optional<std::string> cached(const std::string& remote);

// A remote track opened for the demuxer.
struct Opened {
  std::shared_ptr<platform::ffmpeg::ByteSource> source;
  std::optional<std::string> hint;  // lower-case extension of the local file
  bool growing = false;             // read while its download runs
};

// The lower-case extension of `file`'s last component: none without one
// (".hidden", "track") or for a name that is not UTF-8; "" for "track.".
std::optional<std::string> extension_hint(const std::filesystem::path& file);

// None when `path` is no "remote://" path (open it as a plain file); the
// not-found error "morceau distant non préparé" when nothing is registered
// for it; else a growing-file reader while its download runs (reads wait
// for the missing bytes, `stop` ends a wait), else the file read-only, or
// its open error. Opens files: call no lock held.
podcast::download::IoResult<std::optional<Opened>> open(
    const std::string& path, std::shared_ptr<const std::atomic<bool>> stop = nullptr);

// Sets `file`'s modification time to now, its access time unchanged;
// creates nothing. Failures are ignored.
void touch(const std::filesystem::path& file);

// Cancels the running downloads of every prepared stream-cache file except
// the one of `keep` (equal as text or as a path). Offline copies and the
// entries themselves stay.
void abandon_others(const std::string& keep);

// Deletes the least recently modified cache files until the complete ones
// hold at most cache_limit bytes, sparing RECENT and running downloads;
// drops the ".part" files no download writes. Follows no link. Blocking.
void prune();

// Forgets a removed account: cancels every download running into its cache
// or offline folder, waits for them to let go, forgets its PREPARED and
// RECENT files, and deletes both folders (with retries). Ids below 1 name
// no account and are ignored. Blocking.
void clear_server(std::int64_t server_id);

}  // namespace kal::core::subsonic::stream
