#include "commands/playback/playback_hooks.hpp"

namespace kal::commands::playback {

namespace {
PlaybackHooks installed;
}

void install(PlaybackHooks hooks) { installed = std::move(hooks); }
const PlaybackHooks& hooks() { return installed; }

namespace session {
bool is_active() { return installed.session_is_active(); }
void set_next(std::optional<std::string> path) { installed.session_set_next(std::move(path)); }
}  // namespace session

namespace track_service {
PreparedFiles PREPARED;
Result<void> prepare(const std::string& path, platform::db::Pool& pool, WaitMode mode) {
  return installed.prepare(path, pool, mode);
}
}  // namespace track_service

}  // namespace kal::commands::playback
