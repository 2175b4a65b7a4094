#pragma once
// What the playback commands ask of subsystems that are installed at start:
// the network-renderer session and the remote-track service. Until one is
// installed, its stand-in answers: no renderer session, and no media-server
// account (a "remote://" path cannot be prepared).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::commands::playback {

// How long prepare waits for a remote track's audio.
enum class WaitMode { none = 0, head = 1, whole = 2 };

struct PlaybackHooks {
  // A network renderer is the selected output.
  std::function<bool()> session_is_active = [] { return false; };
  // Prepares the renderer's next track (none: clears it); failures are the
  // session's to log. Blocking; started as a task of its own.
  std::function<void(std::optional<std::string>)> session_set_next = [](std::optional<std::string>) {};
  // Makes a "remote://" track playable from a local file, waiting as the
  // mode says; any other path succeeds at once. Blocking.
  std::function<Result<void>(const std::string&, platform::db::Pool&, WaitMode)> prepare =
      [](const std::string& path, platform::db::Pool&, WaitMode) -> Result<void> {
    if (path.starts_with("remote://")) return fail("serveur inconnu");
    return {};
  };
};

// Replaces the hooks (start-up; tests). A call already running keeps the
// hooks it started with. Any thread.
void install(PlaybackHooks hooks);
std::shared_ptr<const PlaybackHooks> hooks();

namespace session {
bool is_active();
void set_next(std::optional<std::string> path);
}  // namespace session

namespace track_service {
Result<void> prepare(const std::string& path, platform::db::Pool& pool, WaitMode mode);

// The local files prepared for "remote://" paths; empty until the remote
// service fills it.
struct PreparedFiles {
  std::mutex mutex;
  std::map<std::string, std::string> files;  // remote path → local file
};
extern PreparedFiles PREPARED;
}  // namespace track_service

}  // namespace kal::commands::playback
