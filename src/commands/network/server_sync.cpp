// Syncing mirrored libraries: on request, and in the background after an add.
#include <atomic>
#include <mutex>
#include <thread>

#include "commands/network/server_command.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/import_guard.hpp"

namespace kal::commands::network::server_command {

namespace imp = service::library::import;
namespace sync_service = service::external_server::sync_service;

namespace {

// Guards current_limits, which is copied in and out whole so that a reader never sees a
// half-written set.
std::mutex limits_mutex;
Limits current_limits;
std::atomic<std::size_t> running_syncs{0};

// The guard, waited for while an import holds it: tried every
// `guard_retry`, for `guard_wait` at most; none past that.
std::optional<imp::ImportGuard> wait_for_guard(const Limits& l) {
  auto guard = imp::try_start();
  if (guard) return guard;
  log::info("☁️  Synchronisation remise : un import est en cours");
  const auto until = std::chrono::steady_clock::now() + l.guard_wait;
  // The floor of 1 ms keeps a zero guard_retry from dividing by zero in the loop's count.
  const auto step = std::max(l.guard_retry, std::chrono::milliseconds(1));
  // Bounded by the time, and by the count of steps it holds.
  for (auto tries = l.guard_wait / step + 1; tries > 0 && !guard; --tries) {
    // With a wait of 10 s and a step of 3 s the count is 10 / 3 + 1 = 4, and the sleeps are about
    // 3, 3, 3 and 1 s: the last one is cut to the time left.
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, left));
    guard = imp::try_start();
  }
  return guard;
}

}  // namespace

void set_limits(const Limits& l) {
  std::lock_guard lock(limits_mutex);
  current_limits = l;
}

Limits limits() {
  std::lock_guard lock(limits_mutex);
  return current_limits;
}

Result<void> server_sync(const state::AppState& state, platform::shell::App& app, std::int64_t library_id) {
  auto guard = imp::try_start();
  // A sync on request does not wait as the background one does: it fails at once with the busy
  // code.
  if (!guard) return fail(std::string(helper::task::busy_code));
  return sync_service::sync_library(emitter(app), state.pool, *guard, library_id);
}

void sync_in_background(platform::shell::App& app, std::shared_ptr<platform::db::Pool> pool,
                        std::vector<std::int64_t> library_ids) {
  // Counted before the task is queued, so background_syncs includes it as soon as this call
  // returns. The limits are captured here too, and a later set_limits does not change this sync.
  ++running_syncs;
  platform::runtime::spawn_blocking(
      [emit = emitter(app), pool = std::move(pool), ids = std::move(library_ids), l = limits()] {
        // Declared first and so destroyed last: the count drops on every way out, after the guard
        // is gone.
        struct Ended {
          ~Ended() { --running_syncs; }
        } ended;
        auto guard = wait_for_guard(l);
        if (!guard) {
          log::warn("☁️  Synchronisation abandonnée : un import est toujours en cours après {} min",
                    std::chrono::duration_cast<std::chrono::minutes>(l.guard_wait).count());
          return;
        }
        for (const std::int64_t id : ids) {
          // Cancelling takes effect here between two libraries, while a failed library is only
          // logged and the next one still runs.
          if (guard->is_cancelled()) break;
          if (auto r = sync_service::sync_library(emit, pool, *guard, id); !r)
            log::warn("☁️  Synchronisation de la bibliothèque {} : {}", id, r.error());
        }
      });
}

std::size_t background_syncs() {
  return running_syncs.load();
}

}  // namespace kal::commands::network::server_command
