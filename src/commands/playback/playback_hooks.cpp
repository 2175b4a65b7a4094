#include "commands/playback/playback_hooks.hpp"

namespace kal::commands::playback {

namespace {
std::mutex mutex;
std::shared_ptr<const PlaybackHooks> installed = std::make_shared<const PlaybackHooks>();
}  // namespace

void install(PlaybackHooks hooks) {
  auto fresh = std::make_shared<const PlaybackHooks>(std::move(hooks));
  std::lock_guard lock(mutex);
  installed.swap(fresh);
}

std::shared_ptr<const PlaybackHooks> hooks() {
  std::lock_guard lock(mutex);
  return installed;
}

namespace session {
bool is_active() { return hooks()->session_is_active(); }
void set_next(std::optional<std::string> path) { hooks()->session_set_next(std::move(path)); }
}  // namespace session

namespace track_service {
PreparedFiles PREPARED;
Result<void> prepare(const std::string& path, platform::db::Pool& pool, WaitMode mode) {
  return hooks()->prepare(path, pool, mode);
}
}  // namespace track_service

}  // namespace kal::commands::playback
