/*
 * Brings one file's catalogue rows up to date by one of two routes. The first reads the file's
 * size and modified time, answers from the catalogue when an indexed row matches them, and
 * otherwise analyses the file and writes its rows in one transaction; a callback supplies the
 * connection, so the same steps serve pooled and caller-held ones. The second, for tag rewrites,
 * reuses the stored audio values and falls back to the first when it cannot. Its rows go through a
 * writer shared per pool, where concurrent callers queue jobs and one of them writes the whole
 * group.
 */
#include "service/library/import/single_file.hpp"

#include <fmt/core.h>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/audio_analyser/audio_analyser.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/save_analysed.hpp"

namespace kal::service::library::import {

namespace db = platform::db;
namespace repo = repository::library;
using mapper::library::TrackListView;

namespace {

// How one call reaches a connection: the caller's, or one from the pool for
// each phase.
using WithConnection = std::function<Result<TrackListView>(
    const std::function<Result<TrackListView>(db::Connection&)>&)>;

// The stored view of an unchanged file, or none (any failure counts as changed).
std::optional<TrackListView> stored_view(db::Connection& conn, std::int64_t library_id, const std::string& path,
                                         const FileFacts& facts) {
  // The first test catches a failed query, the second a path without a row. Both lead to the
  // analysis, so a read error here is not reported.
  auto row = repo::LibraryFilesRepository::find_by_library_and_path(conn, library_id, path);
  if (!row || !*row) return std::nullopt;
  const auto& file = **row;
  if (file.status != "indexed" || file.modified_at != facts.modified_at || file.size != facts.size)
    return std::nullopt;
  auto view = repo::LibraryTrackRepository::find_track_view_by_file_id(conn, file.id);
  if (!view || !*view) return std::nullopt;
  return std::move(**view);
}

// The save of an analysed file: one write transaction for every row.
Result<TrackListView> write_rows(db::Connection& conn, FileAnalysisResult analysis,
                                 const std::optional<std::string>& library_dir_id, std::int64_t library_id,
                                 bool always_reanalyse) {
  auto tx = db::Transaction::begin_write(conn);
  if (!tx) return fail(fmt::format("Failed to begin transaction: {}", tx.error().text()));
  auto saved = save_analysed_to_db(*tx, std::move(analysis), library_dir_id, library_id, always_reanalyse);
  if (!saved) return fail(std::move(saved.error()));  // rolled back by the destructor
  if (auto c = tx->commit(); !c)
    return fail(fmt::format("Failed to commit transaction: {}", c.error().text()));
  return std::move(saved->view);
}

// The rows of tag rewrites saved at the same time share one write
// transaction, each file under its own savepoint: whoever finds no group
// writing saves every file waiting, on its own connection, and hands each
// its outcome.
class GroupWriter {
 public:
  // Queues the job and blocks until its outcome is set, by this thread or another. While A writes,
  // B and C queue and wait; then whichever gets the lock first writes both jobs on its own
  // connection, and the other finds its outcome ready. Outcomes are set before writing_ is
  // cleared, so a thread that finds no writer still has its own job queued.
  Result<TrackListView> save(db::Connection& conn, FileAnalysisResult analysis, std::int64_t library_id) {
    Job job{std::move(analysis), library_id, std::nullopt};
    std::unique_lock lock(mutex_);
    waiting_.push_back(&job);
    while (!job.outcome) {
      if (writing_) {
        done_.wait(lock);
        continue;
      }
      writing_ = true;
      std::vector<Job*> group = std::exchange(waiting_, {});
      // Released for the write so that new callers can queue; they form the next group, since the
      // exchange emptied waiting_.
      lock.unlock();
      auto outcomes = write(conn, group);
      lock.lock();
      // Outcomes match jobs by position, so write() must return one per job, on failure too. The
      // jobs live on their callers' stacks, valid here because no caller returns before its
      // outcome is set.
      for (std::size_t i = 0; i < group.size(); ++i) group[i]->outcome = std::move(outcomes[i]);
      writing_ = false;
      // Finished and still queued jobs wait on the same condition; waking a single finished one
      // would leave the queued ones asleep.
      done_.notify_all();
    }
    return std::move(*job.outcome);
  }

 private:
  struct Job {
    FileAnalysisResult analysis;
    std::int64_t library_id;
    std::optional<Result<TrackListView>> outcome;  // set under the mutex
  };

  // One outcome per job, in order.
  static std::vector<Result<TrackListView>> write(db::Connection& conn,
                                                  const std::vector<Job*>& group) noexcept {
    std::vector<Result<TrackListView>> outcomes;
    // Pads the missing outcomes and turns successes into failures, as their rows go with the
    // transaction; a refused job keeps its own error. With three jobs, the second refused and the
    // commit failing, the first and third get the commit's text.
    const auto fail_all = [&](const std::string& error) {
      outcomes.resize(group.size(), fail(error));
      for (auto& outcome : outcomes)
        if (outcome) outcome = fail(error);
    };
    try {
      auto tx = db::Transaction::begin_write(conn);
      if (!tx) {
        fail_all(fmt::format("Failed to begin transaction: {}", tx.error().text()));
        return outcomes;
      }
      // The empty albums and the counters once for the group, not once per
      // file; a tag rewrite can empty only the albums its tracks left.
      std::map<std::int64_t, RefreshScope> recount;
      for (Job* job : group) {
        // The two trues are always_reanalyse and defer_recount. A refused file is undone by its
        // savepoint, so the loop goes on with the others.
        auto saved =
            save_analysed_to_db(*tx, std::move(job->analysis), std::nullopt, job->library_id, true, true);
        if (saved) {
          if (saved->recount) {
            auto& scope = recount[job->library_id];
            const auto& touched = saved->touched;
            scope.left_albums.insert(scope.left_albums.end(), touched.left_albums.begin(), touched.left_albums.end());
            scope.artists.insert(scope.artists.end(), touched.artists.begin(), touched.artists.end());
          }
          outcomes.emplace_back(std::move(saved->view));
        } else {
          outcomes.emplace_back(fail(std::move(saved.error())));
        }
      }
      // Runs after all the saves, so an album that one file left and a later one joined is judged
      // by its final state, and before the commit, so rows and counters change together. One
      // failure here fails the group.
      for (auto& [library_id, scope] : recount) {
        if (auto r = finish_refreshes(*tx, library_id, std::move(scope)); !r) {
          fail_all(r.error());
          return outcomes;
        }
      }
      if (auto c = tx->commit(); !c)
        fail_all(fmt::format("Failed to commit transaction: {}", c.error().text()));
    } catch (const std::exception& e) {
      fail_all(e.what());
    } catch (...) {
      fail_all("unknown exception");
    }
    return outcomes;
  }

  // Guards waiting_, writing_ and the outcome of each queued job; it is not held while the
  // database is written.
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Job*> waiting_;
  bool writing_ = false;
};

// The group of one pool; none without a pool.
GroupWriter* group_writer(const platform::db::Pool* pool) {
  if (!pool) return nullptr;
  static std::mutex mutex;
  static std::map<const platform::db::Pool*, std::unique_ptr<GroupWriter>> writers;
  // Covers the lookup only: no entry is erased, so the returned pointer stays valid once the lock
  // is gone. Writers are kept per pool because a group is written on a single member's connection.
  std::lock_guard hold(mutex);
  auto& writer = writers[pool];
  if (!writer) writer = std::make_unique<GroupWriter>();
  return writer.get();
}

FileAnalysisResult analysis_of(const std::string& path, const FileFacts& facts,
                               entity::audio::AudioFile audio) {
  FileAnalysisResult analysis;
  analysis.path = path;
  analysis.filename = file_name_of(path);
  analysis.extension = extension_of(path);
  analysis.size = facts.size;
  analysis.modified_at = facts.modified_at;
  analysis.audio = std::move(audio);
  return analysis;
}

// The audio values of a stored row that was current at `before`: what the
// analysis gave then, the tags aside.
std::optional<entity::audio::AudioFile> stored_audio(db::Connection& conn, std::int64_t library_id,
                                                     const std::string& path, const FileFacts& before,
                                                     std::optional<std::string>& thumbnail) {
  if (!before.modified_at) return std::nullopt;
  auto row = repo::LibraryFilesRepository::find_by_library_and_path(conn, library_id, path);
  if (!row || !*row) return std::nullopt;
  const auto& file = **row;
  if (file.status != "indexed" || file.modified_at != before.modified_at || file.size != before.size)
    return std::nullopt;
  auto cache = repo::LibraryCacheRepository::find_by_path(conn, path);
  if (!cache || !*cache) return std::nullopt;
  const auto& c = **cache;
  // One missing value refuses the whole cache row: this route takes the audio values from here
  // alone, so a gap could not be filled.
  if (!c.duration || !c.bitrate || !c.bits_per_sample || !c.sample_rate || !c.channels || !c.audio_format)
    return std::nullopt;
  // A negative value would wrap in the unsigned casts below: a sample rate of -1 would become
  // 4294967295.
  if (*c.bits_per_sample < 0 || *c.sample_rate < 0 || *c.channels < 0) return std::nullopt;
  entity::audio::AudioFile audio;
  if (*c.audio_format == entity::audio::audio_format_name(entity::audio::AudioFormat::MP3))
    audio.audio_format = entity::audio::AudioFormat::MP3;
  else if (*c.audio_format == entity::audio::audio_format_name(entity::audio::AudioFormat::FLAC))
    audio.audio_format = entity::audio::AudioFormat::FLAC;
  else
    return std::nullopt;
  // Stored from a float: the cast back is exact.
  audio.duration = static_cast<float>(*c.duration);
  // Refuses a duration that no float holds exactly: 180.5 survives the round trip, 180.1 does not.
  if (static_cast<double>(audio.duration) != *c.duration) return std::nullopt;
  audio.bits_per_sample = static_cast<std::uint32_t>(*c.bits_per_sample);
  audio.sample_rate = static_cast<std::uint32_t>(*c.sample_rate);
  audio.channels = static_cast<std::uint64_t>(*c.channels);
  thumbnail = c.thumbnail_path;
  return audio;
}

// The stored cover of a file whose embedded pictures did not change: it is
// the one stored for the same bytes, when still in the covers folder.
bool keeps_stored_cover(const LibrarySaveContext& context, const std::optional<std::string>& thumbnail) {
  if (!thumbnail || thumbnail->empty()) return false;
  const std::filesystem::path stored(*thumbnail);
  // Compares the paths as written, without resolving them; a cover stored under another folder is
  // not kept, and the picture is stored again.
  if (stored.parent_path() != context.covers_dir / "albums" / "full") return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(stored, ec);
}

Result<TrackListView> save(const WithConnection& with_connection, std::string_view path_text,
                           const std::optional<std::string>& library_dir_id, const LibrarySaveContext& context,
                           std::int64_t library_id, bool always_reanalyse) {
  const std::string path(path_text);
  // Must come before the analysis: if the file changes meanwhile, the row holds the older time and
  // size, so a later check can see the difference. Read afterwards, they could mark old tags as
  // current.
  auto facts = read_file_facts(path);
  if (!facts) return fail(fmt::format("Failed to read file metadata: {}", facts.error()));

  if (!always_reanalyse) {
    std::optional<TrackListView> unchanged;
    auto checked = with_connection([&](db::Connection& conn) -> Result<TrackListView> {
      unchanged = stored_view(conn, library_id, path, *facts);
      // The empty view only says that the check ran; the answer travels in `unchanged`. A file
      // without a match is thus told apart from a failed connection, which ends the call.
      return TrackListView{};
    });
    if (!checked) return fail(std::move(checked.error()));
    if (unchanged) return std::move(*unchanged);
  }

  auto audio = core::audio_analyser::AudioAnalyser::analyse_inner(path, true, true);
  if (!audio) return fail(std::move(audio.error()));
  FileAnalysisResult analysis = analysis_of(path, *facts, std::move(*audio));
  if (!analysis.audio.tags.attached_images.empty())
    analysis.cover_path = store_cover(context.covers_dir, analysis.audio.tags.attached_images.front().bytes);

  // The analysis is moved from inside the body, so with_connection must run it once at most.
  return with_connection([&](db::Connection& conn) -> Result<TrackListView> {
    return write_rows(conn, std::move(analysis), library_dir_id, library_id, always_reanalyse);
  });
}

}  // namespace

Result<TrackListView> save_track_to_library(std::string_view path, const std::optional<std::string>& library_dir_id,
                                            const LibrarySaveContext& context, std::int64_t library_id,
                                            bool always_reanalyse) {
  const WithConnection pooled = [&](const std::function<Result<TrackListView>(db::Connection&)>& body)
      -> Result<TrackListView> {
    if (!context.pool) return fail("Failed to acquire connection: no database pool");
    // The lease lives until the body returns, so no pooled connection is held between the check
    // and the write.
    auto lease = context.pool->acquire();
    if (!lease) return fail(fmt::format("Failed to acquire connection: {}", lease.error().text()));
    return body(**lease);
  };
  return save(pooled, path, library_dir_id, context, library_id, always_reanalyse);
}

Result<TrackListView> save_track_to_library_tx(db::Connection& conn, std::string_view path,
                                               const std::optional<std::string>& library_dir_id,
                                               const LibrarySaveContext& context, std::int64_t library_id,
                                               bool always_reanalyse) {
  const WithConnection held = [&](const std::function<Result<TrackListView>(db::Connection&)>& body) {
    return body(conn);
  };
  return save(held, path, library_dir_id, context, library_id, always_reanalyse);
}

Result<TrackListView> save_tag_rewrite_tx(db::Connection& conn, std::string_view path_text,
                                          const LibrarySaveContext& context, std::int64_t library_id,
                                          const FileFacts& before, bool pictures_kept) {
  using core::audio_analyser::AudioAnalyser;
  const std::string path(path_text);
  std::optional<std::string> thumbnail;
  auto known = stored_audio(conn, library_id, path, before, thumbnail);
  // The last argument skips the catalogue check, which could answer with the old tags when a
  // rewrite kept the size and fell within the same second.
  if (!known) return save_track_to_library_tx(conn, path, std::nullopt, context, library_id, true);
  // `before` only vouches for the stored row; the rows to write need the facts of the rewritten
  // file.
  auto facts = read_file_facts(path);
  if (!facts) return fail(fmt::format("Failed to read file metadata: {}", facts.error()));
  // The folder's cover stands in as analyse_inner does, looked up here to
  // tell it from an embedded picture.
  auto audio = AudioAnalyser::reread_tags(path, *known, true, false);
  if (!audio) return save_track_to_library_tx(conn, path, std::nullopt, context, library_id, true);
  FileAnalysisResult analysis = analysis_of(path, *facts, std::move(*audio));
  auto& images = analysis.audio.tags.attached_images;
  // Taken before a folder cover joins the same list; afterwards the two could not be told apart,
  // and an old stored cover might be kept although the folder's file has changed.
  const bool embedded = !images.empty();
  if (!embedded && std::filesystem::path(path).has_parent_path()) {
    if (auto cover = AudioAnalyser::find_folder_cover(std::filesystem::path(path).parent_path())) {
      if (auto picture = AudioAnalyser::visual_file_reader(*cover, false))
        images.push_back(std::move(*picture));
    }
  }
  if (!images.empty()) {
    // A folder picture is stored anew even when `pictures_kept` is set, as that flag speaks only
    // of the file's own pictures.
    if (embedded && pictures_kept && keeps_stored_cover(context, thumbnail))
      analysis.cover_path = thumbnail;
    else
      analysis.cover_path = store_cover(context.covers_dir, images.front().bytes);
  }
  prepare_save(analysis);  // outside the write transaction
  if (GroupWriter* writer = group_writer(context.pool.get()))
    return writer->save(conn, std::move(analysis), library_id);
  return write_rows(conn, std::move(analysis), std::nullopt, library_id, true);
}

}  // namespace kal::service::library::import
