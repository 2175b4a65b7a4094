/*
 * Keeps the current set of hooks behind a shared pointer and forwards the session, track and
 * feedback calls to it. Sets are replaced whole rather than edited, so a caller can take a
 * snapshot under the mutex and run a hook without holding it.
 */
#include "commands/playback/playback_hooks.hpp"

namespace kal::commands::playback {

namespace {
// Protects the pointer `installed`, which always points to a set; the hooks themselves run outside
// this lock.
std::mutex mutex;
std::shared_ptr<const PlaybackHooks> installed = std::make_shared<const PlaybackHooks>();
}  // namespace

void install(PlaybackHooks hooks) {
  auto fresh = std::make_shared<const PlaybackHooks>(std::move(hooks));
  std::lock_guard lock(mutex);
  // `fresh` now owns the old set. It was declared before the lock, so it is destroyed after the
  // unlock, and destructors of captured objects do not run under the mutex.
  installed.swap(fresh);
}

std::shared_ptr<const PlaybackHooks> hooks() {
  std::lock_guard lock(mutex);
  return installed;
}

FeedbackSender set_feedback_sender(FeedbackSender sender) {
  if (!sender) sender = PlaybackHooks{}.feedback;
  std::lock_guard lock(mutex);
  // Copy and replacement happen under one lock; otherwise an install in between would be lost.
  // After the swap `sender` holds the previous hook.
  auto next = std::make_shared<PlaybackHooks>(*installed);
  std::swap(next->feedback, sender);
  installed = std::move(next);
  return sender;
}

void send_feedback(std::shared_ptr<platform::db::Pool> pool, std::string path, entity::server::Feedback feedback) {
  if (!path.starts_with("remote://")) return;
  // Called outside the lock: a sender may install another.
  hooks()->feedback(std::move(pool), std::move(path), feedback);
}

namespace session {
// The temporary pointer from hooks() lives until the call returns, which keeps the set alive if
// another is installed meanwhile.
bool is_active() { return hooks()->session_is_active(); }
void set_next(std::optional<std::string> path) { hooks()->session_set_next(std::move(path)); }
Result<void> play(helper::event::Emitter emit, const std::string& path) {
  return hooks()->session_play(std::move(emit), path);
}
void prepare_next() { hooks()->session_prepare_next(); }
Result<void> stop() { return hooks()->session_stop(); }
Result<void> toggle_pause() { return hooks()->session_toggle_pause(); }
Result<void> seek(double seconds) { return hooks()->session_seek(seconds); }
std::pair<double, double> progress() { return hooks()->session_progress(); }
}  // namespace session

namespace track_service {
Result<void> prepare(const std::string& path, platform::db::Pool& pool, WaitMode mode) {
  return hooks()->prepare(path, pool, mode);
}
}  // namespace track_service

}  // namespace kal::commands::playback
