/*
 * Takes one file of an import from its path to a record with a cover, or to a reason why not.
 * reuse_test first compares the file's size and times with the index and the remembered failures;
 * what it leaves pending goes through the analyser, and its cover is then staged and stored. The
 * facts read by the test travel along in Pending, so the file's metadata is not read twice.
 * Workers share one FolderCovers, whose once-only cells keep them from staging the same picture or
 * searching the same folder again.
 */
#include "service/library/import/analysis.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/audio_analyser/audio_analyser.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"
#include "service/library/import/failed_files.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;
using core::audio_analyser::AudioAnalyser;

namespace {

// The last component of `path`, or "" when it is not a normal name.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/a/b/" has become "/a/b" by now and gives "b"; "/" keeps its slash and gives an empty name,
  // refused below.
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/") return {};
  return name;
}

}  // namespace

std::string file_name_of(std::string_view path) {
  const auto name = last_component(path);
  if (!platform::text::is_valid_utf8(name)) return {};
  return std::string(name);
}

std::string extension_of(std::string_view path) {
  const auto name = last_component(path);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".flac" has none, while "a.b.FLAC" gives
  // "flac".
  if (dot == std::string_view::npos || dot == 0) return {};
  const auto ext = name.substr(dot + 1);
  if (ext.empty() || !platform::text::is_valid_utf8(ext)) return {};
  return platform::icu::to_lower(ext);
}

// reuse_test compares this text with the index for equality, so another format would make
// unchanged files look changed.
std::optional<std::string> modified_secs(std::int64_t seconds, std::int64_t nanoseconds) {
  if (nanoseconds < 0 || nanoseconds >= 1'000'000'000) return std::nullopt;
  if (seconds < 0) return std::nullopt;
  return std::to_string(seconds);
}

Result<FileFacts> read_file_facts(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::error_code(errno, std::system_category()).message());
  // The stamp keeps the nanoseconds and the changed time that modified_at drops, so it notices
  // changes the whole seconds miss.
  const FileStamp stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size),   st.st_mtim.tv_sec,
                        st.st_mtim.tv_nsec,                      st.st_ctim.tv_sec,
                        st.st_ctim.tv_nsec};
  return FileFacts{static_cast<std::int64_t>(st.st_size), modified_secs(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                   stamp};
}

std::optional<std::string> store_cover(const fs::path& covers_dir, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return std::nullopt;
  auto stored = helper::library::thumbnail_saver(covers_dir, bytes);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

namespace {

// analyse_file_sync past the UTF-8 check, with the file facts already read,
// up to the cover.
Etape probe_with_facts(const fs::path& path, const Result<FileFacts>& facts) {
  const std::string& text = path.native();
  FileAnalysisResult out;
  out.path = text;
  out.filename = file_name_of(text);
  out.extension = extension_of(text);
  // Carries no stamp, since none could be read: this failure is not tied to a state of the file.
  if (!facts) return Failed{fmt::format("metadata: {}", facts.error())};
  out.size = facts->size;
  out.modified_at = facts->modified_at;

  auto audio = AudioAnalyser::analyse_inner(path, true, false);
  if (!audio) {
    // A file that cannot be opened now may open later (no stamp).
    const int fd = ::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const bool opens = fd >= 0;
    if (opens) ::close(fd);
    // The stamp dates from before the analyser read the file. If the file was rewritten meanwhile,
    // its next stamp differs and the failure no longer applies.
    return Failed{std::move(audio.error()), opens ? facts->stamp : std::nullopt};
  }
  out.audio = std::move(*audio);
  return Analysed{std::move(out)};
}

Etape analyse_with_facts(const fs::path& path, const Result<FileFacts>& facts, const fs::path& covers_dir,
                         FolderCovers& folder_covers) {
  auto probed = probe_with_facts(path, facts);
  // Works on the record inside the variant; a Failed outcome passes through without touching any
  // cover.
  if (auto* analysed = std::get_if<Analysed>(&probed)) add_cover(path, analysed->result, covers_dir, folder_covers);
  return probed;
}

}  // namespace

// Walking targets_ is enough, because the covers in folders_ come from staged_picture and so have
// their cell there. A CoverStage can keep its cover alive beyond this point, but the staged file
// is discarded here: store_cover_of has to run while the FolderCovers still exists. No lock is
// taken, so no other thread may still be using it.
FolderCovers::~FolderCovers() {
  for (auto& [target, cell] : targets_)
    if (cell->value.staged) helper::library::discard_staged_cover(*cell->value.staged);
}

std::optional<std::string> FolderCovers::store(Cover& cover) {
  // Concurrent callers wait for the first one, so the path is complete when it is read below. A
  // store that answers a failure also uses up the flag: later callers get none and it is not tried
  // again.
  std::call_once(cover.stored_once, [&] {
    if (!cover.staged) return;
    if (auto stored = helper::library::store_staged_cover(*cover.staged)) cover.path = std::move(*stored);
  });
  return cover.path;
}

namespace {

// The picture's cover, staged once per stored place; none on a failure.
std::shared_ptr<FolderCovers::Cover> staged_picture(const std::vector<std::uint8_t>& bytes, const fs::path& covers_dir,
                                                    FolderCovers& covers) {
  if (bytes.empty()) return nullptr;
  auto target = helper::library::cover_target(covers_dir, bytes);
  if (!target) return nullptr;
  // The place serves as the key, so files whose pictures have the same target share one cover.
  // When staging fails the pointer is still not null: the cell stays with `staged` empty, which
  // spares later callers the attempt and makes store answer none.
  return covers.for_target(target->native(), [&]() -> std::optional<helper::library::StagedCover> {
    auto staged = helper::library::stage_cover_at(*target, bytes);
    if (!staged) return std::nullopt;
    return std::move(*staged);
  });
}

}  // namespace

CoverStage stage_cover_of(const fs::path& path, const FileAnalysisResult& result, const fs::path& covers_dir,
                          FolderCovers& folder_covers) {
  CoverStage stage;
  const auto& images = result.audio.tags.attached_images;
  // Only the first embedded picture counts. If it is empty or cannot be staged, the folder's cover
  // file is not tried instead.
  if (!images.empty()) {
    stage.found = true;
    stage.cover = staged_picture(images.front().bytes, covers_dir, folder_covers);
  } else if (path.has_parent_path() && path.parent_path() != path) {
    // A bare file name has no parent, and the root is its own parent; for both `found` stays
    // false.
    stage.found = true;
    const fs::path folder = path.parent_path();
    // The picture's once flag is taken inside the folder's, never the other way round, and mutex_
    // is held only while a cell is looked up. A `find` that came back to the same folder would
    // wait on itself.
    stage.cover = folder_covers.for_folder(folder.native(), [&]() -> std::shared_ptr<FolderCovers::Cover> {
      const auto file = AudioAnalyser::find_folder_cover(folder);
      if (!file) return nullptr;
      auto image = AudioAnalyser::visual_file_reader(*file, false);
      if (!image) return nullptr;
      return staged_picture(image->bytes, covers_dir, folder_covers);
    });
  }
  return stage;
}

void store_cover_of(const CoverStage& stage, FileAnalysisResult& result) {
  if (!stage.found) return;
  // A search that found nothing clears the path, whereas a stage with `found` false leaves the
  // record as it was.
  result.cover_path = stage.cover ? FolderCovers::store(*stage.cover) : std::nullopt;
}

void add_cover(const fs::path& path, FileAnalysisResult& out, const fs::path& covers_dir,
               FolderCovers& folder_covers) {
  store_cover_of(stage_cover_of(path, out, covers_dir, folder_covers), out);
}

Etape probe_pending(const fs::path& path, const Pending& pending) {
  // Facts that hold an error are passed on too, and come out as the "metadata" failure without a
  // second attempt.
  if (pending.facts) return probe_with_facts(path, *pending.facts);
  return probe_with_facts(path, read_file_facts(path.native()));
}

Reuse reuse_test(const fs::path& path, const IndexedFiles& index, const FailedFiles* refused) {
  const std::string& text = path.native();
  if (!platform::text::is_valid_utf8(text)) return Failed{"Invalid UTF-8 path"};
  // The facts read for the comparison serve the analysis too.
  const auto known_failure = [&](const Result<FileFacts>& facts) -> std::optional<Failed> {
    // Without a stamp nothing can be compared, so the file goes on to the analysis, which reports
    // any metadata error itself.
    if (!refused || !facts || !facts->stamp) return std::nullopt;
    if (auto message = refused->find(text, *facts->stamp)) return Failed{std::move(*message)};
    return std::nullopt;
  };
  if (!index.empty()) {
    const auto it = index.find(text);
    if (it != index.end() && it->second.modified_at) {
      auto facts = read_file_facts(text);
      // For a row with "1700000000" and 5000 bytes, a file with the same values is unchanged; at
      // 5001 bytes it goes on with the facts just read. Facts without a modified time never match.
      if (facts && facts->modified_at && *facts->modified_at == *it->second.modified_at &&
          facts->size == it->second.size)
        return Unchanged{it->second.id};
      if (auto again = known_failure(facts)) return std::move(*again);
      return Pending{std::move(facts)};
    }
  }
  // Reached by paths the index lacks or holds without a modified time. Asking holds first spares
  // the metadata call for files with no remembered failure.
  if (refused && refused->holds(text)) {
    auto facts = read_file_facts(text);
    if (auto again = known_failure(facts)) return std::move(*again);
    return Pending{std::move(facts)};
  }
  return Pending{};
}

// Does not check the path's UTF-8 itself: the path must have passed reuse_test.
Etape analyse_pending(const fs::path& path, const Pending& pending, const fs::path& covers_dir,
                      FolderCovers& folder_covers) {
  if (pending.facts) return analyse_with_facts(path, *pending.facts, covers_dir, folder_covers);
  return analyse_with_facts(path, read_file_facts(path.native()), covers_dir, folder_covers);
}

Etape analyse_or_reuse(const fs::path& path, const IndexedFiles& index, const fs::path& covers_dir,
                       FolderCovers& folder_covers, const FailedFiles* refused) {
  auto reuse = reuse_test(path, index, refused);
  if (auto* same = std::get_if<Unchanged>(&reuse)) return std::move(*same);
  if (auto* failed = std::get_if<Failed>(&reuse)) return std::move(*failed);
  // The two returns above leave Pending as the only alternative, so std::get cannot throw.
  return analyse_pending(path, std::get<Pending>(reuse), covers_dir, folder_covers);
}

Etape analyse_file_sync(const fs::path& path, const fs::path& covers_dir, FolderCovers& folder_covers) {
  // Checked here because the steps below do not check it and this entry skips reuse_test.
  if (!platform::text::is_valid_utf8(path.native())) return Failed{"Invalid UTF-8 path"};
  return analyse_with_facts(path, read_file_facts(path.native()), covers_dir, folder_covers);
}

}  // namespace kal::service::library::import
