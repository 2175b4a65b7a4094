/*
 * Lists and removes offline tracks, and holds the slot through which the download loop is started.
 * list reads the rows and calls kick if one is not ready; kick runs whatever install_kick last
 * placed in the slot. remove deletes each row before its file, and drop_copy decides whether that
 * file may be unlinked.
 */
#include "service/external_server/offline_service.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/subsonic/stream.hpp"
#include "helper/task/replaceable.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "repository/server/offline_track_repository.hpp"

namespace kal::service::external_server::offline_service {

namespace db = platform::db;
using repository::server::OfflineTrackRepository;

namespace {

helper::task::Replaceable<Kick>& installed() {
  static auto* slot = new helper::task::Replaceable<Kick>(Kick());  // read by tasks still running at exit
  return *slot;
}

// Deletes `file` when it lies inside account `server_id`'s offline folder;
// a failure to delete is ignored. A file elsewhere stays, with a warning.
void drop_copy(std::int64_t server_id, const std::string& file) {
  const std::filesystem::path folder = core::subsonic::stream::offline_root() / std::to_string(server_id);
  const auto roots = platform::shell::canonical_roots(std::span(&folder, 1));
  // For account 7, a file under the folder "7" of the offline root is deleted, one under "8" is
  // not. The second test keeps the folder itself from being taken for a copy.
  if (auto inside = platform::shell::contained_existing(file, roots); inside && *inside != roots.front()) {
    (void)::unlink(inside->c_str());
    return;
  }
  // lstat does not follow links, so a dangling symbolic link still counts as present and is
  // reported.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return;  // already gone
  log::warn("☁️  Copie hors ligne laissée en place, hors du dossier du serveur {} : {}", server_id,
            platform::text::excerpt(file));
}

}  // namespace

void kick(helper::event::Emitter emit, std::shared_ptr<db::Pool> pool) {
  // Held in a local for the whole call, so a replacement made meanwhile does not affect the
  // function being run.
  const auto run = installed().get();
  if (*run) (*run)(std::move(emit), std::move(pool));
}

void install_kick(Kick kick) {
  installed().replace(std::move(kick));
}

db::DbResult<std::vector<entity::server::OfflineItem>> list(helper::event::Emitter emit,
                                                            std::shared_ptr<db::Pool> pool) {
  auto items = OfflineTrackRepository::find_all(*pool);
  if (!items) return items;
  // The rows were read before the kick, so the answer shows the waiting tracks as not ready even
  // if the loop starts at once.
  if (std::any_of(items->begin(), items->end(), [](const auto& item) { return !item.ready; }))
    kick(std::move(emit), std::move(pool));
  return items;
}

db::DbResult<void> remove(db::Pool& pool, std::span<const std::string> paths) {
  for (const std::string& path : paths) {
    auto removed = OfflineTrackRepository::remove(pool, path);
    if (!removed) return db::fail(std::move(removed.error()));
    // Nothing is left to delete on disk when no row was removed or the row had no file yet.
    if (*removed && (*removed)->file) drop_copy((*removed)->server_id, *(*removed)->file);
  }
  return {};
}

}  // namespace kal::service::external_server::offline_service
