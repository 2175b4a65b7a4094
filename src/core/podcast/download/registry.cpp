/*
 * Holds the state that a transfer shares with its readers, and the map through which they find a
 * running download. update changes that state under a mutex and wakes the waiters, while wait_for
 * and wait_past sleep on the same condition variable. start registers a Download and runs
 * fetch_into on the blocking pool; afterwards the task publishes a failure, removes the entry and
 * calls on_done, in that order. State, final URL, blocks and registry each have their own mutex.
 */
#include "core/podcast/download/registry.hpp"

#include <unistd.h>

#include <limits>

#include "helper/files/path_key.hpp"
#include "platform/curl/client.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::core::podcast::download {

using Clock = std::chrono::steady_clock;

namespace {

// Raising a stop flag does not notify the condition variable, so waits given a flag wake at this
// interval to look at it.
constexpr std::chrono::milliseconds stop_poll{50};

// Appends to the whole name instead of replacing the extension: "a.mp3" becomes "a.mp3.part".
std::filesystem::path with_part(const std::filesystem::path& target) {
  std::filesystem::path partial = target;
  partial += ".part";
  return partial;
}

}  // namespace

Durations& durations() {
  static Durations record;
  return record;
}

// `partial` is built from the member `target`, as the parameter has been moved from by then;
// `target` must therefore stay declared before `partial`.
Download::Download(std::filesystem::path target_path, std::optional<double> seconds)
    : duration(seconds), target(std::move(target_path)), partial(with_part(target)) {}

void Download::update(const std::function<void(DownloadState&)>& change) {
  {
    std::lock_guard lock(state_mutex_);
    change(state_);
  }
  changed_.notify_all();
}

std::pair<std::uint64_t, std::optional<std::uint64_t>> Download::progress() const {
  std::lock_guard lock(state_mutex_);
  return {state_.written, state_.total};
}

DownloadState Download::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

Result<void> Download::wait_for(std::uint64_t wanted, std::chrono::nanoseconds timeout,
                                const std::atomic<bool>* stop) const {
  std::unique_lock lock(state_mutex_);
  const auto start = Clock::now();
  // The cap of about 100 years keeps `start + limit` from overflowing the clock when a caller
  // passes the largest duration.
  const auto limit = timeout > std::chrono::hours(24 * 365 * 100) ? std::chrono::hours(24 * 365 * 100) : timeout;
  const auto until = start + std::chrono::duration_cast<Clock::duration>(limit);
  while (state_.written < wanted && !state_.done && !state_.error) {
    if (stop != nullptr && stop->load()) break;
    const auto now = Clock::now();
    if (now >= until) break;
    auto slice = until;
    if (stop != nullptr && now + stop_poll < slice) slice = now + stop_poll;
    changed_.wait_until(lock, slice);
  }
  if (state_.error) return fail(*state_.error);
  // A finished transfer is a success even with fewer bytes than wanted, which is what lets the
  // largest value mean "until the end".
  if (state_.written >= wanted || state_.done) return {};
  return fail("téléchargement trop lent");
}

bool Download::wait_past(std::uint64_t pos, std::chrono::milliseconds limit, const std::atomic<bool>* stop) const {
  std::unique_lock lock(state_mutex_);
  while (state_.written <= pos && !state_.done && !state_.error) {
    // Each growth of `written` starts a new limit: with 30 s, a chunk arriving after 29 s gives
    // another 30 s. True can also mean an error, the end or a stop, so the caller must look at the
    // state again.
    const std::uint64_t seen = state_.written;
    const auto until = Clock::now() + limit;
    while (state_.written == seen && !state_.done && !state_.error) {
      if (stop != nullptr && stop->load()) return true;
      const auto now = Clock::now();
      if (now >= until) return false;
      changed_.wait_until(lock, stop != nullptr ? std::min(until, now + stop_poll) : until);
    }
  }
  return true;
}

std::optional<std::string> Download::final_url() const {
  std::lock_guard lock(url_mutex_);
  return final_url_;
}

void Download::set_final_url(std::string url) {
  std::lock_guard lock(url_mutex_);
  final_url_ = std::move(url);
}

std::shared_ptr<const Block> Download::cached_block(std::uint64_t k) const {
  std::lock_guard lock(blocks_mutex_);
  auto found = blocks_.find(k);
  return found != blocks_.end() ? found->second : nullptr;
}

Registry& ACTIVE() {
  // Allocated once and never destroyed, so a task still running while the process exits can use
  // it.
  static Registry* registry = new Registry();
  return *registry;
}

std::shared_ptr<Download> get(const std::filesystem::path& path) {
  const std::string key = helper::files::path_key(path.string());
  Registry& active = ACTIVE();
  std::lock_guard lock(active.mutex);
  auto found = active.downloads.find(key);
  return found != active.downloads.end() ? found->second : nullptr;
}

std::shared_ptr<std::atomic<bool>> cancel_flag(const std::filesystem::path& path) {
  std::shared_ptr<Download> download = get(path);
  if (!download) return nullptr;
  // The returned pointer shares ownership of the whole Download but points at its flag, so the
  // flag outlives the registry entry.
  return std::shared_ptr<std::atomic<bool>>(download, &download->cancelled);
}

std::shared_ptr<Download> start(std::string url, std::filesystem::path target, std::optional<double> duration,
                                OnDone on_done) {
  const std::string key = helper::files::path_key(target.string());
  std::shared_ptr<Download> download;
  {
    Registry& active = ACTIVE();
    std::lock_guard lock(active.mutex);
    // Lookup and insertion happen under one lock, so two simultaneous calls for the same target
    // share one download.
    if (auto found = active.downloads.find(key); found != active.downloads.end()) return found->second;
    download = std::make_shared<Download>(std::move(target), duration);
    active.downloads.emplace(key, download);
  }
  platform::runtime::spawn_blocking([url = std::move(url), download, key, on_done = std::move(on_done)] {
    auto outcome = fetch_into(url, *download);
    if (!outcome) {
      const std::string shown = platform::curl::redact_url(url);
      if (download->cancelled.load())
        log::debug("[téléchargement] annulé : {}", shown);
      else
        log::warn("[téléchargement] interrompu ({}) : {}", shown, outcome.error());
      ::unlink(download->partial.c_str());
      // Comes after the partial file is unlinked, so a waiter woken by the error no longer finds
      // it on disk.
      download->update([&](DownloadState& s) { s.error = outcome.error(); });
    }
    {
      // The entry goes before on_done runs, so a callback that starts the same target again gets a
      // new download, not this ended one.
      Registry& active = ACTIVE();
      std::lock_guard lock(active.mutex);
      auto found = active.downloads.find(key);
      if (found != active.downloads.end() && found->second == download) active.downloads.erase(found);
    }
    if (on_done) {
      if (outcome)
        on_done(download->target);
      else
        on_done(fail(outcome.error()));
    }
  });
  return download;
}

}  // namespace kal::core::podcast::download
