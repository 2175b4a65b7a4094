/*
 * Deletes the rows of files that have left an imported folder. Candidates are known paths under
 * the folder that the walk did not list; they are narrowed by unreadable folders, by an empty
 * listing and by a check on disk. What remains is deleted in one write transaction, together with
 * the albums this empties and the recount, so an error undoes all of it.
 */
#include "service/library/import/missing_files.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <unordered_set>

#include "platform/db/transaction.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "service/library/album_merge.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;
namespace db = platform::db;
namespace repo = repository::library;
using platform::text::to_utf8_lossy;

namespace {

// The components of a path one by one, without copies: "/" first for an
// absolute path, then each non-empty name.
class Components {
 public:
  // The leading slash is remembered apart, so "/a" and "a" differ in their first component.
  explicit Components(std::string_view path) : path_(path), root_(!path.empty() && path.front() == '/') {}
  bool next(std::string_view& out) {
    // "/a//b/" gives "/", "a", "b", then false. Each piece is a view into the path, whose text
    // must outlive it.
    if (root_) {
      root_ = false;
      out = path_.substr(0, 1);
      return true;
    }
    while (pos_ < path_.size() && path_[pos_] == '/') ++pos_;
    if (pos_ >= path_.size()) return false;
    const auto slash = path_.find('/', pos_);
    const auto stop = slash == std::string_view::npos ? path_.size() : slash;
    out = path_.substr(pos_, stop - pos_);
    pos_ = stop;
    return true;
  }

 private:
  std::string_view path_;
  bool root_;
  std::size_t pos_ = 0;
};

// Gone from disk: only a definite "no such entry" counts.
bool absent(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as present.
  if (::lstat(path.c_str(), &st) == 0) return false;
  // ENOTDIR means that a parent in the path is no longer a folder. Other errors, such as a denied
  // access, keep the row.
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

// Compares whole names, not characters: "/m/ab" is not under "/m/a", though "/m/a/b" is. A path is
// under itself, and nothing is under an empty folder.
bool path_under(std::string_view path, std::string_view folder) {
  Components in_path(path);
  Components in_folder(folder);
  std::string_view p;
  std::string_view f;
  bool any = false;
  while (in_folder.next(f)) {
    any = true;
    if (!in_path.next(p) || p != f) return false;
  }
  return any;
}

// The set holds views into the strings of `files`, so that vector must outlive it unchanged.
std::unordered_set<std::string_view> listed_paths(const std::vector<fs::path>& files) {
  std::unordered_set<std::string_view> listed;
  listed.reserve(files.size());
  for (const auto& f : files)
    if (platform::text::is_valid_utf8(f.native())) listed.insert(f.native());
  return listed;
}

Result<void> remove_missing_files(db::Pool& pool, std::int64_t library_id, std::string_view folder,
                                  const std::vector<fs::path>& files, const std::vector<fs::path>& unreadable_dirs) {
  const auto listed = listed_paths(files);

  // Only the paths that go are copied.
  std::vector<std::string> missing;
  auto known = repo::LibraryFilesRepository::for_each_path(pool, library_id, [&](std::string_view path) {
    if (!path_under(path, folder) || listed.contains(path)) return;
    // The walk could not see everything below such a folder, so a path absent from the listing
    // proves nothing there.
    for (const auto& u : unreadable_dirs)
      if (path_under(path, u.native())) return;
    missing.emplace_back(path);
  });
  if (!known) return fail(fmt::format("Fichiers connus : {}", known.error().text()));
  if (missing.empty()) return {};
  // An empty listing may come from a drive that is not mounted, where each file would also look
  // absent on disk; stopping here keeps the rows.
  if (files.empty()) {
    log::warn("📁 {} se liste vide : ses {} fichier(s) connus sont gardés", to_utf8_lossy(folder), missing.size());
    return {};
  }
  // Checked on disk before the write lock is taken.
  std::erase_if(missing, [](const std::string& path) { return !absent(path); });
  if (missing.empty()) return {};

  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return fail(fmt::format("Transaction : {}", tx.error().text()));
  for (const auto& path : missing) {
    // Looked up again inside the transaction, because the paths were read before it began and a
    // row may have gone since.
    auto row = repo::LibraryFilesRepository::find_by_library_and_path(*tx, library_id, path);
    if (!row) return fail(fmt::format("Retrait d'un fichier : {}", row.error().text()));  // rolled back on destruction
    if (!*row) continue;
    if (auto r = repo::LibraryFilesRepository::delete_by_id(*tx, (*row)->id); !r)
      return fail(fmt::format("Retrait d'un fichier : {}", r.error().text()));
  }
  // Runs after the file rows are deleted, so that albums they leave empty are found; the recount
  // then works on what is left.
  if (auto r = repo::LibraryAlbumRepository::delete_empty(*tx, library_id); !r)
    return fail(fmt::format("Albums vides : {}", r.error().text()));
  if (auto r = album_merge::recount_library(*tx, library_id); !r) return fail(std::move(r.error()));
  if (auto c = tx->commit(); !c) return fail(fmt::format("Validation : {}", c.error().text()));
  log::info("📁 {} fichier(s) disparu(s) de {} retiré(s) de la bibliothèque", missing.size(), to_utf8_lossy(folder));
  return {};
}

}  // namespace kal::service::library::import
