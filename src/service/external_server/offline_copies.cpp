/*
 * Turns the pending rows of the offline tracks into files, one at a time. start_loop claims the
 * RUNNING flag and hands run to the blocking pool; run reads the pending rows again before each
 * track and passes one path to fetch. fetch looks for the file in the offline folder, then in the
 * stream cache, then downloads it, and run records the path and size it returns. The flag is
 * shared by the whole process: run clears it on its normal way out, start_loop when run throws.
 */
#include "service/external_server/offline_copies.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include "core/podcast/download/registry.hpp"
#include "core/subsonic/client_text.hpp"
#include "core/subsonic/stream.hpp"
#include "helper/files/atomic_write.hpp"
#include "helper/files/fd.hpp"
#include "helper/files/temporary.hpp"
#include "platform/db/pool.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "repository/server/offline_track_repository.hpp"
#include "service/external_server/track_service.hpp"

namespace kal::service::external_server::offline_service {
namespace {

namespace download = core::podcast::download;
namespace fs = std::filesystem;
using repository::server::OfflineTrackRepository;

// A file with bytes in it; an empty one (an empty answer's leftover) is
// removed and counts as none.
bool present(const fs::path& file) {
  // The error_code overload makes a missing file answer false here instead of throwing.
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return false;
  if (size > 0) return true;
  fs::remove(file, ec);
  return false;
}

// `from` copied beside `to` under a temporary name, then renamed into place,
// so `to` is never a partial file. A file already at `to` is kept.
Result<void> copy_into_place(const fs::path& from, const fs::path& to) {
  // Leftovers of earlier copies toward the same target go first, so interrupted attempts do not
  // pile up beside it.
  helper::files::remove_stale_temporaries_of(to);
  const fs::path temp = helper::files::temporary_name_for(to);
  std::error_code ec;
  fs::copy_file(from, temp, ec);
  if (!ec) {
    ec = helper::files::move_no_replace(temp, to);
    // Someone else put the file there during the copy: theirs stays and the call succeeds.
    if (ec == std::errc::file_exists) ec.clear();
  }
  // Clears the temporary after a failure, or when `to` already existed. It has its own error code
  // so that `ec` still holds the outcome tested next.
  std::error_code ignored;
  fs::remove(temp, ignored);
  if (ec) return fail(helper::files::errno_text(ec.value()));
  return {};
}

}  // namespace

std::atomic<bool>& RUNNING() {
  static std::atomic<bool> running{false};
  return running;
}

std::chrono::nanoseconds& copy_limit() {
  static std::chrono::nanoseconds limit = std::chrono::seconds(3600);
  return limit;
}

std::optional<fs::path> ready_file(platform::db::Pool& pool, const std::string& path) {
  // A database error and a row without a file both answer none.
  auto file = OfflineTrackRepository::file_of(pool, path);
  if (!file || !*file) return std::nullopt;
  std::error_code ec;
  const fs::path copy(**file);
  // On failure file_size returns the largest value, not 0, so a missing file passes the first test
  // and is caught by `ec`, which is read after the call has set it.
  if (fs::file_size(copy, ec) == 0 || ec) return std::nullopt;
  return copy;
}

Result<std::pair<fs::path, std::uint64_t>> fetch(platform::db::Pool& pool, const std::string& path) {
  auto request = track_service::stream_request(pool, path);
  if (!request) return fail(std::move(request.error()));
  auto copy =
      track_service::file_in(core::subsonic::stream::offline_root(), request->server_id, request->file_name);
  if (!copy) return fail(std::move(copy.error()));
  if (!present(*copy)) {
    auto cache =
        track_service::file_in(core::subsonic::stream::cache_root(), request->server_id, request->file_name);
    // The cache is only a shortcut: when its path cannot be built or holds nothing, the download
    // below takes over.
    if (cache && present(*cache)) {
      // A move avoids duplicating the bytes. If it fails for a reason other than an existing
      // target, such as two different file systems, the file is copied instead and the cached one
      // stays.
      const std::error_code moved = helper::files::move_no_replace(*cache, *copy);
      if (moved && moved != std::errc::file_exists)
        if (auto copied = copy_into_place(*cache, *copy); !copied) return fail(std::move(copied.error()));
    }
  }
  // Tested again because the cache may just have supplied the file. A download already registered
  // for this target is joined; a second one toward the same file is not started.
  if (!present(*copy)) {
    auto running = download::get(*copy);
    if (!running) {
      auto started = track_service::start_download(pool, *request, *copy, {});
      if (!started) return fail(std::move(started.error()));
      running = std::move(*started);
    }
    if (auto waited = running->wait_for(std::numeric_limits<std::uint64_t>::max(), copy_limit()); !waited)
      return fail(std::move(waited.error()));
  }
  // The size comes from the file on disk, whichever of the three ways produced it.
  std::error_code ec;
  const auto size = fs::file_size(*copy, ec);
  if (ec) return fail(helper::files::errno_text(ec.value()));
  // An empty answer is no copy: the row stays pending for the next run.
  if (size == 0) {
    fs::remove(*copy, ec);
    return fail("fichier vide reçu du serveur");
  }
  return std::pair{*copy, static_cast<std::uint64_t>(size)};
}

std::uint64_t run(const helper::event::Emitter& emit, platform::db::Pool& pool) {
  std::uint64_t kept = 0;
  // Paths given up during this run. They stay pending in the database, so without this set the
  // search below would pick the same one forever.
  std::set<std::string> failed;
  for (;;) {
    // Read again for each track, so rows added or removed while the last one was copied are taken
    // into account.
    auto pending = OfflineTrackRepository::pending_paths(pool);
    if (!pending) break;
    const std::string* next = nullptr;
    for (const std::string& path : *pending)
      if (!failed.contains(path)) {
        next = &path;
        break;
      }
    if (next == nullptr) break;
    // Copied out because `next` points into `pending`, which lasts only for this turn of the loop.
    const std::string path = *next;
    auto copied = fetch(pool, path);
    if (copied) {
      const std::string file = platform::text::to_utf8_lossy(copied->first.native());
      // A row the database will not update would be offered again at once.
      const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(copied->second, INT64_MAX));
      if (!OfflineTrackRepository::set_file(pool, path, file, size)) failed.insert(path);
      ++kept;
      helper::event::send_event(emit, "offline-changed", "null");
      continue;
    }
    // An unreachable server pauses the whole run, other accounts' rows included. The path is not
    // marked as failed and stays pending for the next start.
    if (core::subsonic::client::is_unreachable(copied.error())) {
      log::info("☁️  Hors-ligne en pause : {}", copied.error());
      break;
    }
    log::warn("☁️  Hors-ligne impossible pour {} : {}", path, copied.error());
    // Given up for this run only: the set ends with it, and a later run tries the track again.
    failed.insert(path);
    helper::event::send_event(emit, "offline-changed", "null");
  }
  RUNNING().store(false);
  if (kept > 0) log::info("☁️  {} morceau(x) gardé(s) hors ligne", kept);
  return kept;
}

void start_loop(helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool) {
  // The exchange tests and sets in one step, so of two simultaneous callers only one starts a
  // loop.
  if (RUNNING().exchange(true)) return;
  platform::runtime::spawn_blocking([emit = std::move(emit), pool = std::move(pool)] {
    try {
      run(emit, *pool);
    } catch (...) {
      // An exception skips the store at the end of run; left true, the flag would block every
      // later start.
      RUNNING().store(false);
      throw;
    }
  });
}

}  // namespace kal::service::external_server::offline_service
