#pragma once
// The analysis of one file of a folder import: its names and file facts, its
// audio record and its stored cover, or why it cannot be read; and the test
// that skips a file whose stored analysis still holds. Blocking (files,
// decoding, thumbnails); any thread, several at once; no database access.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "entity/audio/audio_file.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/result.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_files_repository.hpp"

namespace kal::service::library::import {

// What the save of an analysed file computes without the database: the
// artist names with their keys, the album's key and folder, the title's key
// and the tags text. Made on the analysis workers (prepare_save) so that the
// writer only runs SQL; a save without it makes it itself.
struct PreparedSave {
  std::vector<repository::library::ArtistCreate> artists;        // the track's, main first
  std::vector<repository::library::ArtistCreate> album_artists;  // album-artist parts not skipped
  std::string album_title;
  std::string album_title_normalized;
  std::string album_dir;              // of the analysed path
  std::string title;                  // the tag, else the analysed file name
  std::string title_normalized;
  std::optional<std::string> tags;    // the JSON text, pictures left out
  // The search and list keys a new track row derives from these (kal_lower
  // and kal_fold forms): of the title, of the first artist's name and of the
  // album title as offered, of the composer the tags text holds, and of the
  // tags' artist credit.
  std::string title_folded;
  std::string artist_lower;
  std::string artist_folded;
  std::string album_lower;
  std::string album_folded;
  std::optional<std::string> composer;
  std::optional<std::string> composer_lower;
  std::optional<std::string> composer_folded;
  std::optional<std::string> credit_lower;
  std::optional<std::string> credit_folded;
};

struct FileAnalysisResult {
  entity::audio::AudioFile audio;
  std::string path;
  std::string filename;
  std::string extension;
  std::optional<std::string> modified_at;
  std::optional<std::string> cover_path;
  std::int64_t size = 0;
  std::optional<PreparedSave> prepared;
};

// What tells that a file may have changed without reading it: its device
// and inode, its size, and its modified and changed times to the
// nanosecond (a change of mode or owner moves the latter).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Outcomes of analyse_or_reuse.
struct Analysed {
  FileAnalysisResult result;
};
struct Failed {
  std::string message;
  // Of a file that opens but that the analyser refused, as it was before it
  // was read: the failure then holds while the stamp does.
  std::optional<FileStamp> stamp = std::nullopt;
};
struct Unchanged {
  std::string file_id;
};
using Etape = std::variant<Analysed, Failed, Unchanged>;

// A library's indexed file rows by path (id, modified seconds, size).
using IndexedFiles = std::unordered_map<std::string, repository::library::IndexedFileSize>;

// The covers of one import call: each picture (by its stored place) is
// staged and stored at most once, each folder searched for its cover file
// at most once; other pictures and folders proceed in parallel. Going, it
// removes what was staged and never stored.
class FolderCovers {
 public:
  // One picture's.
  struct Cover {
    std::optional<helper::library::StagedCover> staged;  // none: staging failed
    std::once_flag stored_once;
    std::optional<std::string> path;  // once stored
  };

  FolderCovers() = default;
  ~FolderCovers();
  FolderCovers(const FolderCovers&) = delete;
  FolderCovers& operator=(const FolderCovers&) = delete;

  // The picture stored at `target`, staged by `stage` on first request;
  // concurrent callers wait for that one computation.
  template <class F>
  std::shared_ptr<Cover> for_target(const std::string& target, F&& stage) {
    auto cell = cell_of(targets_, target);
    std::call_once(cell->once, [&] { cell->value.staged = stage(); });
    return std::shared_ptr<Cover>(cell, &cell->value);
  }
  // The folder's cover (none without a readable cover file), found by
  // `find` on first request, likewise.
  template <class F>
  std::shared_ptr<Cover> for_folder(const std::string& folder, F&& find) {
    auto cell = cell_of(folders_, folder);
    std::call_once(cell->once, [&] { cell->value = find(); });
    return cell->value;
  }
  // Stores a staged cover: the first call; later ones answer the same path.
  static std::optional<std::string> store(Cover& cover);

 private:
  template <class T>
  struct Cell {
    std::once_flag once;
    T value;
  };
  template <class T>
  std::shared_ptr<Cell<T>> cell_of(std::unordered_map<std::string, std::shared_ptr<Cell<T>>>& cells,
                                   const std::string& key) {
    std::lock_guard lock(mutex_);
    auto& slot = cells[key];
    if (!slot) slot = std::make_shared<Cell<T>>();
    return slot;
  }
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Cell<Cover>>> targets_;
  std::unordered_map<std::string, std::shared_ptr<Cell<std::shared_ptr<Cover>>>> folders_;
};

// A file's cover made ready before it may be stored: the first embedded
// picture's (none when its bytes are empty), else the folder's cover file.
struct CoverStage {
  bool found = false;  // one of the two was looked for
  std::shared_ptr<FolderCovers::Cover> cover;
};

// Last component when it is a normal, valid UTF-8 name; "" otherwise.
std::string file_name_of(std::string_view path);
// The file name's text after its last dot (not a leading one), lower-cased
// (full Unicode); "" when none or not UTF-8.
std::string extension_of(std::string_view path);
// Whole seconds since 1970 as decimal text; none before 1970 or for
// nanoseconds out of range.
std::optional<std::string> modified_secs(std::int64_t seconds, std::int64_t nanoseconds);

// Size and modified seconds of the file (links followed), with its stamp,
// or the system's text.
struct FileFacts {
  std::int64_t size = 0;
  std::optional<std::string> modified_at;
  std::optional<FileStamp> stamp = std::nullopt;
};
Result<FileFacts> read_file_facts(const std::string& path);

// Stores the bytes under `covers_dir` and answers the stored path; none on
// empty bytes or a failure (not reported).
std::optional<std::string> store_cover(const std::filesystem::path& covers_dir,
                                       const std::vector<std::uint8_t>& bytes);

class FailedFiles;

// Unchanged when the index holds the path with the same modified seconds
// and the same size as the file now; Failed again, with the same message,
// when `refused` holds the path with the file's stamp now; otherwise
// analyse_file_sync.
Etape analyse_or_reuse(const std::filesystem::path& path, const IndexedFiles& index,
                       const std::filesystem::path& covers_dir, FolderCovers& folder_covers,
                       const FailedFiles* refused = nullptr);

// analyse_or_reuse in two steps: the reuse test (two hash lookups, at most
// one metadata call, the file never opened; no side effect), then the
// analysis of a file the test left pending, with the facts the test read.
struct Pending {
  std::optional<Result<FileFacts>> facts;  // none when the test read nothing
};
using Reuse = std::variant<Unchanged, Failed, Pending>;
Reuse reuse_test(const std::filesystem::path& path, const IndexedFiles& index,
                 const FailedFiles* refused = nullptr);
Etape analyse_pending(const std::filesystem::path& path, const Pending& pending,
                      const std::filesystem::path& covers_dir, FolderCovers& folder_covers);
// analyse_pending in two steps: probe_pending reads the file and gives its
// record without a cover (no side effect); add_cover then stores the cover
// of an Analysed record.
Etape probe_pending(const std::filesystem::path& path, const Pending& pending);
void add_cover(const std::filesystem::path& path, FileAnalysisResult& result, const std::filesystem::path& covers_dir,
               FolderCovers& folder_covers);
// add_cover in two steps: stage_cover_of readies the cover (the only files
// it writes are temporary ones beside their place, removed by FolderCovers
// when never stored), store_cover_of stores it and sets the record's cover
// path.
CoverStage stage_cover_of(const std::filesystem::path& path, const FileAnalysisResult& result,
                          const std::filesystem::path& covers_dir, FolderCovers& folder_covers);
void store_cover_of(const CoverStage& stage, FileAnalysisResult& result);

// Analysed or Failed ("Invalid UTF-8 path", "metadata: {}", the analyser's
// text). The first embedded picture gives the cover; without one the
// folder's cover file does, looked up once per folder through
// `folder_covers`.
Etape analyse_file_sync(const std::filesystem::path& path, const std::filesystem::path& covers_dir,
                        FolderCovers& folder_covers);

}  // namespace kal::service::library::import
