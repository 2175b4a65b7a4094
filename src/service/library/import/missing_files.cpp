#include "service/library/import/missing_files.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <unordered_set>

#include "helper/string/utf8.hpp"
#include "platform/db/transaction.hpp"
#include "platform/log/log.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "service/library/album_merge.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;
namespace db = platform::db;
namespace repo = repository::library;
using helper::string::to_utf8_lossy;

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') out.emplace_back(path.substr(0, 1));
  std::size_t pos = 0;
  while (pos < path.size()) {
    const auto next = path.find('/', pos);
    const auto end = next == std::string_view::npos ? path.size() : next;
    if (end > pos) out.push_back(path.substr(pos, end - pos));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return out;
}

// Gone from disk: only a definite "no such entry" counts.
bool absent(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

bool path_under(std::string_view path, std::string_view folder) {
  const auto p = components(path);
  const auto f = components(folder);
  if (f.empty() || f.size() > p.size()) return false;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (p[i] != f[i]) return false;
  return true;
}

Result<void> remove_missing_files(db::Pool& pool, std::int64_t library_id, std::string_view folder,
                                  const std::vector<fs::path>& files, const std::vector<fs::path>& unreadable_dirs) {
  auto known = repo::LibraryFilesRepository::find_paths_by_library(pool, library_id);
  if (!known) return fail(fmt::format("Fichiers connus : {}", known.error().text()));

  std::unordered_set<std::string> listed;
  for (const auto& f : files)
    if (helper::string::is_valid_utf8(f.native())) listed.insert(f.native());

  std::vector<repo::FileIdPath> missing;
  for (auto& row : *known) {
    const auto& path = row.second;
    if (!path_under(path, folder) || listed.contains(path)) continue;
    bool unreadable = false;
    for (const auto& u : unreadable_dirs)
      if (path_under(path, u.native())) {
        unreadable = true;
        break;
      }
    if (!unreadable) missing.push_back(std::move(row));
  }
  if (missing.empty()) return {};
  if (files.empty()) {
    log::warn("📁 {} se liste vide : ses {} fichier(s) connus sont gardés", to_utf8_lossy(folder), missing.size());
    return {};
  }
  // Checked on disk before the write lock is taken.
  std::erase_if(missing, [](const repo::FileIdPath& row) { return !absent(row.second); });
  if (missing.empty()) return {};

  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return fail(fmt::format("Transaction : {}", tx.error().text()));
  for (const auto& row : missing) {
    if (auto r = repo::LibraryFilesRepository::delete_by_id(*tx, row.first); !r)
      return fail(fmt::format("Retrait d'un fichier : {}", r.error().text()));  // rolled back on destruction
  }
  if (auto r = repo::LibraryAlbumRepository::delete_empty(*tx, library_id); !r)
    return fail(fmt::format("Albums vides : {}", r.error().text()));
  if (auto r = album_merge::recount_library(*tx, library_id); !r) return fail(std::move(r.error()));
  if (auto c = tx->commit(); !c) return fail(fmt::format("Validation : {}", c.error().text()));
  log::info("📁 {} fichier(s) disparu(s) de {} retiré(s) de la bibliothèque", missing.size(), to_utf8_lossy(folder));
  return {};
}

}  // namespace kal::service::library::import
