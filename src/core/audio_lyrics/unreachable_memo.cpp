/*
 * Keeps a process-wide map from track id to the error text of a failed lookup. Every access goes
 * through memo() under its one mutex, and callers get copies. Entries leave singly through forget,
 * or all together through forget_all, a full map or a network change.
 */
#include "core/audio_lyrics/unreachable_memo.hpp"

#include <gio/gio.h>

#include <mutex>
#include <unordered_map>

namespace kal::core::audio_lyrics::unreachable_memo {

namespace {

constexpr std::size_t max_tracks = 4096;

struct Memo {
  std::mutex lock;
  std::unordered_map<std::string, std::string> failures;  // track id → error text
};

// Built on first use; C++ makes that initialisation safe between threads.
Memo& memo() {
  static Memo m;
  return m;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer) {
  // Takes no lock itself: forget_all does, and the mutex is not recursive.
  if (available) forget_all();
}

}  // namespace

std::optional<std::string> recalled(std::string_view track_id) {
  std::lock_guard hold(memo().lock);
  const auto it = memo().failures.find(std::string(track_id));
  if (it == memo().failures.end()) return std::nullopt;
  return it->second;
}

void remember(std::string track_id, std::string error) {
  std::lock_guard hold(memo().lock);
  // Checked before inserting, so with 4,096 entries even an update of a known track clears the map
  // first.
  if (memo().failures.size() >= max_tracks) memo().failures.clear();
  memo().failures.insert_or_assign(std::move(track_id), std::move(error));
}

void forget(std::string_view track_id) {
  std::lock_guard hold(memo().lock);
  memo().failures.erase(std::string(track_id));
}

void forget_all() {
  std::lock_guard hold(memo().lock);
  memo().failures.clear();
}

void watch_network() {
  static std::once_flag once;
  std::call_once(once, [] {
    // GLib keeps ownership of the default monitor, so it is not released here.
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    if (monitor != nullptr)
      g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), nullptr);
  });
}

}  // namespace kal::core::audio_lyrics::unreachable_memo
