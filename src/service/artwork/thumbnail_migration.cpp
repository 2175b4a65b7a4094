/*
 * Moves old pictures into the "full" folder of their new place and rewrites the rows that name
 * them. The order protects the pictures: each file first gets its new name beside the old one, the
 * rows change in a single write transaction, and the old names go only after the commit. When a
 * row update or the commit fails, the new names made by this run are removed and the old ones
 * remain. A file that cannot be linked is skipped and the rest go on.
 */
#include "service/artwork/thumbnail_migration.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "helper/files/atomic_write.hpp"
#include "helper/library/path_text.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/artwork/cover_path_repository.hpp"

namespace kal::service::artwork {
namespace fs = std::filesystem;
using helper::library::path_text;
using repository::artwork::CoverPathRepository;

namespace {

// One file under both its names, kept until the commit decides which name goes.
struct Linked {
  fs::path old_path;
  fs::path new_path;
  bool created;  // false: the new name was already there and is kept
};

// Lists only the folder's own level and leaves out links. The list is complete before any file
// moves, so new names cannot disturb the walk. A folder that cannot be opened adds nothing.
std::vector<fs::path> regular_files(const std::vector<fs::path>& folders) {
  std::vector<fs::path> files;
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (it->symlink_status(type_ec).type() == fs::file_type::regular && !type_ec)
        files.push_back(it->path());
    }
  }
  return files;
}

// The new name for the file: a hard link, or a copy where links cannot be made.
std::error_code link_new_name(const fs::path& from, const fs::path& to, bool& created) {
  created = false;
  if (::link(from.c_str(), to.c_str()) == 0) {
    created = true;
    return {};
  }
  const int code = errno;
  // A taken name counts as success with created left false: the rows will point at the file
  // already there, and an undo will not delete it.
  if (code == EEXIST) return {};
  // These four codes mean that a hard link is not possible here though a copy may be, for instance
  // across file systems. Any other code is final.
  if (code != EXDEV && code != EPERM && code != ENOTSUP && code != EMLINK)
    return {code, std::generic_category()};
  // The copy is made under a temporary name, so the final name never shows a half-written picture.
  const fs::path temp = helper::files::temporary_name_for(to);
  std::error_code ec;
  fs::copy_file(from, temp, ec);
  if (ec) {
    fs::remove(temp, ec);
    // Reports why the link failed, not the copy, whose error the remove above has overwritten.
    return {code, std::generic_category()};
  }
  const std::error_code moved = helper::files::move_no_replace(temp, to);
  if (moved) {
    fs::remove(temp, ec);
    // Another file took the name during the copy, which is treated like EEXIST above.
    return moved.value() == EEXIST ? std::error_code() : moved;
  }
  created = true;
  return {};
}

void unlink_created(const std::vector<Linked>& linked) {
  for (const auto& item : linked)
    if (item.created) ::unlink(item.new_path.c_str());
}

std::string progress_payload(std::uint32_t current, std::string_view file_name, std::uint32_t total) {
  platform::json::Json payload;
  payload["current"] = current;
  payload["file_name"] = std::string(file_name);
  // Whole-number division rounds down: 1 of 3 gives 33, 2 of 3 gives 66 and 3 of 3 gives 100.
  payload["percent"] = total == 0 ? 0u : current * 100 / total;
  payload["total"] = total;
  return payload.dump();
}

}  // namespace

Result<std::uint32_t> migrate_old_thumbnails(std::string_view kind, const fs::path& covers,
                                             platform::db::Pool& pool, const EventSink& emit) {
  const bool albums = kind == "covers";
  // An unknown kind is not an error: nothing is touched and the count is 0.
  if (!albums && kind != "artists") return 0u;
  const std::string prefix = fmt::format("[Migration {}]", kind);

  std::vector<fs::path> old_folders;
  fs::path destination;
  if (albums) {
    old_folders.push_back(covers);
    std::error_code ec;
    if (fs::is_directory(covers / "full", ec)) old_folders.push_back(covers / "full");
    destination = covers / "albums";
  } else {
    old_folders.push_back(covers / "artists");
    destination = covers / "artists";
  }
  log::info("{} Début — destination: {}", prefix, helper::library::quoted_path(destination));

  const std::vector<fs::path> files = regular_files(old_folders);
  const auto total = static_cast<std::uint32_t>(files.size());
  log::info("{} {} fichiers trouvés à migrer", prefix, total);
  if (files.empty()) {
    log::info("{} Rien à migrer", prefix);
    return 0u;
  }
  // The "full" folder must exist before the first link is made into it.
  if (auto made = helper::library::create_thumbnail_dirs(destination); !made)
    return fail(std::move(made.error()));

  log::info("{} Pass 1 : déplacement + DB pour {} fichiers", prefix, total);
  auto tx = platform::db::Transaction::begin_write(pool);
  if (!tx) return fail(fmt::format("Erreur transaction: {}", tx.error().text()));

  std::vector<Linked> linked;
  std::uint32_t moved = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    const fs::path& old_path = files[index];
    const std::string name = path_text(old_path.filename());
    const fs::path new_path = destination / "full" / name;
    // Without this, a file already in place would be listed as its own old name and deleted after
    // the commit.
    if (new_path == old_path) continue;
    bool created = false;
    if (const std::error_code ec = link_new_name(old_path, new_path, created)) {
      log::warn("{} Impossible de déplacer {}: {}", prefix, name, ec.message());
      continue;
    }
    // Recorded before the rows are updated, so that a failure on this very file removes its new
    // name too.
    linked.push_back({old_path, new_path, created});

    const std::string new_text = path_text(new_path), old_text = path_text(old_path);
    // Undoes the whole run, not just this file: the rows go back first, then the new names they
    // pointed at are removed.
    auto failed = [&](std::string_view table, const platform::db::DbError& error) {
      static_cast<void>(tx->rollback());
      unlink_created(linked);
      return fail(fmt::format("Erreur DB {} pour {}: {}", table, name, error.text()));
    };
    // An album picture may be named in two tables, so both updates must succeed; artist images
    // need only one.
    if (albums) {
      if (auto r = CoverPathRepository::move_album_covers(*tx, new_text, old_text); !r)
        return failed("library_albums", r.error());
      if (auto r = CoverPathRepository::move_cache_thumbnails(*tx, new_text, old_text); !r)
        return failed("library_cache", r.error());
    } else if (auto r = CoverPathRepository::move_artist_images(*tx, new_text, old_text); !r) {
      return failed("artists", r.error());
    }
    ++moved;
    // Sent before the commit, so a run may report progress and still end in an error with nothing
    // moved.
    if (emit) emit("migration-progress", progress_payload(moved, name, total));
    log::debug("{} [{}/{}] Déplacé: {}", prefix, index + 1, total, name);
  }

  if (auto committed = tx->commit(); !committed) {
    unlink_created(linked);
    return fail(fmt::format("Erreur commit {}: {}", kind, committed.error().text()));
  }
  // The rows point at the new names now: the old names can go.
  for (const auto& item : linked) ::unlink(item.old_path.c_str());
  log::info("{} Pass 1 terminée — {} fichiers déplacés", prefix, moved);
  log::info("{} Terminé — {} fichiers migrés sur {}", prefix, moved, total);
  return moved;
}

}  // namespace kal::service::artwork
