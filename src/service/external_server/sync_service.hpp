#pragma once
// How the remote library sync turns listed songs into library rows: the
// format of a suffix, the analysed-file record of a song, its cover, the
// per-song preparation against the stored rows, the chunk write through the
// import's writer, and the removal of the rows of songs that left the server.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "core/subsonic/remote_song.hpp"
#include "entity/audio/audio_file.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "repository/library/library_files_repository.hpp"
#include "helper/event/emitter.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/import_guard.hpp"

namespace kal::core::remote {
class Backend;
}

namespace kal::service::external_server::sync_service {

using core::subsonic::catalog::RemoteSong;

// mp3, flac, ogg/oga/opus, alac, m4a/mp4/aac, dff, dsf, wav (exact case);
// Unknown for any other suffix or none.
entity::audio::AudioFormat audio_format(std::optional<std::string_view> suffix) noexcept;

// The record the import's save writes for `song` stored at `path`: its
// fingerprint as the modified time, its catalogue fields as tags. Pure.
library::import::FileAnalysisResult as_analysis(std::string path, const RemoteSong& song,
                                                std::optional<std::string> cover);

// The song's cover at 600 px, passed through the picture gate and stored in
// `covers_dir`; none for no image, a refused one or a failed store. Blocking.
std::optional<std::string> fetch_cover(const core::remote::Backend& backend, const std::filesystem::path& covers_dir,
                                       std::string_view cover_id);

// What one run keeps while it walks the listing.
struct RunRows {
  // The library's indexed rows by path.
  std::unordered_map<std::string, repository::library::IndexedFile> stored;
  // Every path listed so far.
  std::unordered_set<std::string> seen;
  // Album key → cover, for the keys whose cover was asked for.
  std::unordered_map<std::string, std::optional<std::string>> covers;
};

// The album key of the cover memory: album id, else cover id, else "".
std::string album_key(const RemoteSong& song);

// Whether the stored row of `path` lacks the fingerprint (the song is written).
bool needs_write(const RunRows& rows, const std::string& path, const RemoteSong& song);

// The covers a run asks for, fetched on a few blocking-pool workers at most
// `ahead` albums before the writer needs them: one fetch per album key, for
// the first song to write that has a cover reference, in listing order (what
// prepare_song alone would ask for). A fetch the workers have not taken when
// it is needed runs on the caller's thread.
class CoverFetches {
 public:
  static constexpr std::size_t workers = 4;
  static constexpr std::size_t ahead = 48;

  // `backend` null: no fetch (every cover none). The workers take no more
  // fetch once `stopped` answers true (a fetch asked for then runs here).
  CoverFetches(const core::remote::Backend* backend, std::filesystem::path covers_dir, std::int64_t account,
               std::span<const RemoteSong> songs, const RunRows& rows, std::function<bool()> stopped = {});
  // Stops the workers and waits for the fetches they hold.
  ~CoverFetches();
  CoverFetches(const CoverFetches&) = delete;
  CoverFetches& operator=(const CoverFetches&) = delete;

  // The songs of the listing to write.
  std::size_t writes() const noexcept { return writes_; }
  // Puts into `rows.covers` the covers fetched for the songs before `end`,
  // waiting for them; call it before prepare_song of song `end - 1`.
  void settle(std::size_t end, RunRows& rows);

 private:
  struct Job {
    std::size_t song = 0;
    std::string key;
    std::string cover_id;
    std::optional<std::optional<std::string>> cover;  // set once fetched
  };
  void work();
  void fetch(std::size_t job);

  const core::remote::Backend* backend_;
  std::filesystem::path covers_dir_;
  std::function<bool()> stopped_;
  std::vector<Job> jobs_;
  std::size_t writes_ = 0;
  std::size_t settled_ = 0;   // jobs handed to rows.covers
  std::size_t taken_ = 0;     // jobs begun
  std::size_t released_ = 0;  // jobs the workers may begin
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::future<void>> running_;
};

// The per-song step: the path added to `rows.seen`; none when the stored
// row holds the song's fingerprint; else the record, its cover asked for
// once per album key (a song without a cover reference leaves the key
// open for the next one) and its save prepared. `backend` null: no cover.
// Blocking.
std::optional<library::import::FileAnalysisResult> prepare_song(const core::remote::Backend* backend,
                                                                const std::filesystem::path& covers_dir,
                                                                std::int64_t account, const RemoteSong& song,
                                                                RunRows& rows);

// Saves the records in one write transaction through the import's writer; a
// refused record is logged "☁️  Morceau ignoré ({}) : {}" and the others go
// on. Answers the number saved. No record takes no lock. Errors: the
// database's text (begin, refresh or commit; nothing of the chunk stays).
// Blocking.
Result<std::uint64_t> write_chunk(platform::db::Pool& pool, std::int64_t library_id,
                                  std::vector<library::import::FileAnalysisResult> records);

// Deletes the library's remote rows whose path is not in `seen`, with their
// queue, like, offline and cache rows and the albums left empty, in one
// write transaction; answers their number. A run that saw no song over a
// library holding remote rows removes nothing and warns, naming
// `library_name`. Error: the database's; nothing stays.
platform::db::DbResult<std::uint64_t> remove_missing(platform::db::Pool& pool, std::int64_t library_id,
                                                     const std::unordered_set<std::string>& seen,
                                                     std::string_view library_name);

// What a run tells its caller as it goes.
struct Listing {
  std::uint64_t found = 0;
};
struct Saving {
  std::string file_name;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::uint64_t added = 0;
};
using SyncProgress = std::variant<Listing, Saving>;
using ProgressFn = std::function<void(const SyncProgress&)>;

struct RunOutcome {
  std::uint64_t total = 0;  // songs listed
  bool cancelled = false;
};

// One sync of a mirrored library: the account's outbox replayed, the folder
// listed, new and changed songs written 100 to a transaction, the songs that
// left removed, albums regrouped, favourites and ratings, playlists, then
// last_sync_at. A cancel seen at a chunk's start ends it there (success,
// cancelled). Errors: the library read's text, "bibliothèque locale", the
// account's, the replay's, the listing's, a chunk's begin or commit.
// Blocking.
Result<RunOutcome> run(const std::filesystem::path& covers_dir, std::int64_t library_id, const ProgressFn& progress,
                       const std::shared_ptr<platform::db::Pool>& pool, const library::import::ImportGuard& guard);

// The run between "import-start" and "import-complete", named after the
// account; after a success (cancelled too) the offline loop is kicked. A
// library that cannot be read fails with no event. Blocking; the caller
// holds `guard`.
Result<void> sync_library(const helper::event::Emitter& emit, const std::shared_ptr<platform::db::Pool>& pool,
                          const library::import::ImportGuard& guard, std::int64_t library_id);

// Makes sync_library the rescan's sync of mirrored libraries (start-up).
void install();

}  // namespace kal::service::external_server::sync_service
