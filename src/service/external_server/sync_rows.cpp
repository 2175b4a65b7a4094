/*
 * Takes listed songs into the library's rows and deletes the rows of songs no longer listed.
 * CoverFetches picks the covers to ask for when it is built, its workers fetch them, and settle
 * moves the answers into RunRows, where prepare_song finds them. The records prepare_song returns
 * are what write_chunk saves. The cover plan and prepare_song both rely on needs_write, so they
 * agree on which songs are written. remove_missing needs the paths of a completed listing, since a
 * stored remote path absent from that set is deleted.
 */
#include <fmt/core.h>

#include "core/remote/remote.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/db/transaction.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/log/log.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/library/import/save_analysed.hpp"

namespace kal::service::external_server::sync_service {

namespace db = platform::db;
using library::import::FileAnalysisResult;
using repository::library::LibraryAlbumRepository;
using repository::library::LibraryFilesRepository;

namespace {

constexpr std::uint32_t cover_side = 600;
constexpr std::string_view remote_prefix = "remote://";

}  // namespace

std::optional<std::string> fetch_cover(const core::remote::Backend& backend, const std::filesystem::path& covers_dir,
                                       std::string_view cover_id) {
  const auto bytes = backend.cover_art(cover_id, cover_side);
  if (!bytes || !helper::library::check_picture(*bytes)) return std::nullopt;
  auto stored = helper::library::thumbnail_saver(covers_dir, *bytes);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

// Songs that share an album id share one cover even when their cover ids differ: with album "a1"
// and covers "c1" then "c2", the key is "a1" both times and only "c1" is asked for.
std::string album_key(const RemoteSong& song) {
  if (song.album_id) return *song.album_id;
  if (song.cover_art) return *song.cover_art;
  return {};
}

bool needs_write(const RunRows& rows, const std::string& path, const RemoteSong& song) {
  const auto it = rows.stored.find(path);
  // A new path, a row without a modified time and a differing fingerprint all mean a write.
  // as_analysis stores the fingerprint as modified_at, so an unchanged song compares equal on the
  // next run.
  return it == rows.stored.end() || !it->second.modified_at || *it->second.modified_at != song.fingerprint();
}

CoverFetches::CoverFetches(const core::remote::Backend* backend, std::filesystem::path covers_dir,
                           std::int64_t account, std::span<const RemoteSong> songs, const RunRows& rows,
                           std::function<bool()> stopped)
    : backend_(backend), covers_dir_(std::move(covers_dir)), stopped_(std::move(stopped)) {
  std::unordered_set<std::string> asked;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const auto& song = songs[i];
    if (!needs_write(rows, core::remote::track_path(account, song), song)) continue;
    // Counted before the cover tests, so songs without a cover or with an already planned one are
    // included.
    ++writes_;
    if (!song.cover_art) continue;
    std::string key = album_key(song);
    // The key is claimed only by a song that has a cover reference, so an earlier song of the
    // album without one does not block the fetch.
    if (rows.covers.contains(key) || !asked.insert(key).second) continue;
    // Jobs are appended in rising song order; settle depends on it to stop at the first job at or
    // past its end.
    jobs_.push_back(Job{i, std::move(key), *song.cover_art, std::nullopt});
  }
  if (backend_ == nullptr || jobs_.empty()) return;
  // Set before any worker starts, so no lock is needed. From here on jobs_ keeps its size, which
  // lets threads index it freely. With 100 jobs, 48 are released to 4 workers; with 2 jobs, 2
  // workers start.
  released_ = std::min(jobs_.size(), ahead);
  for (std::size_t w = 0; w < std::min(workers, jobs_.size()); ++w)
    running_.push_back(platform::runtime::run_blocking([this] { work(); }));
}

CoverFetches::~CoverFetches() {
  {
    // The flag changes under the mutex so that a worker between testing its condition and going to
    // sleep cannot miss the wake-up.
    std::lock_guard hold(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // The workers use this object's members, so they must have returned before those are destroyed.
  for (auto& r : running_) r.wait();
}

void CoverFetches::fetch(std::size_t job) {
  std::optional<std::string> cover;
  try {
    // The slow fetch runs without the mutex; cover_id does not change once the workers run.
    if (backend_ != nullptr) cover = fetch_cover(*backend_, covers_dir_, jobs_[job].cover_id);
  } catch (...) {
    // An exception counts as no cover. If it escaped, the job would never get an answer and settle
    // would wait on it forever.
    cover.reset();
  }
  {
    std::lock_guard hold(mutex_);
    // Sets the outer optional even when the inner one is empty: "fetched, no cover" stays distinct
    // from "not fetched yet".
    jobs_[job].cover = std::move(cover);
  }
  changed_.notify_all();
}

void CoverFetches::work() {
  for (;;) {
    std::size_t job = 0;
    {
      std::unique_lock hold(mutex_);
      // Ends: each wake-up either stops, or finds a job released.
      changed_.wait(hold, [&] { return stop_ || taken_ >= jobs_.size() || taken_ < released_; });
      // Once stopped, the fetches the writer still asks for run on its thread.
      if (stop_ || taken_ >= jobs_.size() || (stopped_ && stopped_())) return;
      // Claiming under the mutex gives each job to one thread only; the fetch itself starts after
      // the lock is released.
      job = taken_++;
    }
    fetch(job);
  }
}

// settled_ is read and written here without the lock, so settle must be called from one thread at
// a time.
void CoverFetches::settle(std::size_t end, RunRows& rows) {
  while (settled_ < jobs_.size() && jobs_[settled_].song < end) {
    const std::size_t job = settled_;
    std::unique_lock hold(mutex_);
    // Slides the window along with the writer: out of 100 jobs, settling job 10 releases up to 58,
    // and settling job 60 releases all 100.
    released_ = std::max(released_, std::min(jobs_.size(), job + ahead));
    if (taken_ <= job) {
      // Not begun: the jobs up to it run here.
      const std::size_t from = taken_;
      // Claimed before unlocking, so that no worker begins the same job while this thread fetches
      // it.
      taken_ = job + 1;
      hold.unlock();
      changed_.notify_all();
      for (std::size_t j = from; j <= job; ++j) fetch(j);
      hold.lock();
    } else {
      changed_.notify_all();
    }
    // Ends: a begun fetch always stores its answer.
    changed_.wait(hold, [&] { return jobs_[job].cover.has_value(); });
    // A missing cover is stored too, so prepare_song finds the key and does not ask the server
    // again.
    rows.covers.emplace(jobs_[job].key, std::move(*jobs_[job].cover));
    ++settled_;
  }
}

std::optional<FileAnalysisResult> prepare_song(const core::remote::Backend* backend,
                                               const std::filesystem::path& covers_dir, std::int64_t account,
                                               const RemoteSong& song, RunRows& rows) {
  std::string path = core::remote::track_path(account, song);
  // Recorded before the unchanged test; otherwise remove_missing would delete the rows of songs
  // that needed no write.
  rows.seen.insert(path);
  if (!needs_write(rows, path, song)) return std::nullopt;

  std::optional<std::string> cover;
  const std::string key = album_key(song);
  // A known key settles the matter even when its value is none. The value is copied because later
  // songs of the album need it as well.
  if (const auto known = rows.covers.find(key); known != rows.covers.end()) {
    cover = known->second;
  } else if (song.cover_art) {
    // Remembered only once asked for: a song without a reference leaves the
    // album's cover to the next song that has one.
    if (backend != nullptr) cover = fetch_cover(*backend, covers_dir, *song.cover_art);
    rows.covers.emplace(key, cover);
  }
  auto record = as_analysis(std::move(path), song, std::move(cover));
  library::import::prepare_save(record);
  return record;
}

Result<std::uint64_t> write_chunk(db::Pool& pool, std::int64_t library_id, std::vector<FileAnalysisResult> records) {
  if (records.empty()) return std::uint64_t{0};
  auto writer = library::import::ChunkWriter::begin(pool, library_id);
  if (!writer) return fail(writer.error().text());
  std::uint64_t written = 0;
  for (auto& record : records) {
    // Copied first because the record is moved into save, and the warning still needs the name.
    std::string name = record.filename;
    auto saved = writer->save(std::move(record), std::nullopt);
    if (!saved) {
      log::warn("☁️  Morceau ignoré ({}) : {}", name, saved.error());
      continue;
    }
    ++written;
  }
  // A failure here returns before the commit. The count is answered only once the commit succeeds:
  // 100 records with 3 refused give 97.
  if (auto finished = writer->finish(); !finished) return fail(std::move(finished.error()));
  if (auto committed = writer->commit(); !committed) return fail(committed.error().text());
  return written;
}

db::DbResult<std::uint64_t> remove_missing(db::Pool& pool, std::int64_t library_id,
                                           const std::unordered_set<std::string>& seen,
                                           std::string_view library_name) {
  auto rows = LibraryFilesRepository::find_remote_by_library(pool, library_id, remote_prefix);
  if (!rows) return db::fail(std::move(rows.error()));
  // A server whose storage is away lists nothing: that is no reason to drop
  // the mirror with the likes, queue entries and offline copies it carries.
  if (seen.empty() && !rows->empty()) {
    log::warn("☁️  Aucun morceau listé : rien n'est retiré ({})", library_name);
    return std::uint64_t{0};
  }
  std::vector<std::string> ids;
  std::vector<std::string> paths;
  for (auto& [id, path] : *rows) {
    // With stored paths A, B and C and A and C seen, only B is collected and the answer is 1. The
    // test comes before the moves because it needs the path intact.
    if (seen.contains(path)) continue;
    ids.push_back(std::move(id));
    paths.push_back(std::move(path));
  }
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  for (const auto& id : ids)
    if (auto d = LibraryFilesRepository::delete_by_id(*tx, id); !d) return db::fail(std::move(d.error()));
  if (auto p = repository::server::ServerRepository::purge_paths(*tx, paths); !p) return db::fail(std::move(p.error()));
  // Runs after the row deletions, in the same transaction, so that albums they emptied are found.
  // When no row was deleted, the step is skipped.
  if (!ids.empty())
    if (auto e = LibraryAlbumRepository::delete_empty(*tx, library_id); !e) return db::fail(std::move(e.error()));
  if (auto c = tx->commit(); !c) return db::fail(std::move(c.error()));
  return static_cast<std::uint64_t>(ids.size());
}

}  // namespace kal::service::external_server::sync_service
