/*
 * Holds two process-wide values, the chosen receiver and the installed hooks, each behind its own
 * mutex. Readers get a copy, so no lock is held while a hook runs, and a hook may itself call
 * select or set_hooks. A hook that is not installed is skipped.
 */
#include "core/sender/sender.hpp"

#include <mutex>

namespace kal::core::sender {

std::atomic<std::uint64_t> LAG_FRAMES{0};

namespace {

struct Slot {
  std::mutex mutex;
  std::optional<Receiver> receiver;
};

struct Hooks {
  std::mutex mutex;
  SenderHooks hooks;
};

Hooks& hooks() {
  static Hooks* h = new Hooks;  // lives until the process ends
  return *h;
}

SenderHooks installed() {
  std::lock_guard lock(hooks().mutex);
  return hooks().hooks;
}

Slot& slot() {
  static Slot* s = new Slot;  // lives until the process ends
  return *s;
}

}  // namespace

std::optional<Receiver> selected() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.receiver;
}

bool is_active() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.receiver.has_value();
}

void select(std::optional<Receiver> receiver) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.receiver = std::move(receiver);
}

void set_hooks(SenderHooks given) {
  std::lock_guard lock(hooks().mutex);
  hooks().hooks = std::move(given);
}

void now_playing(std::string path) {
  if (!is_active()) return;
  if (auto fn = installed().now_playing) fn(std::move(path));
}

std::vector<Receiver> discover(std::chrono::milliseconds window) {
  if (auto fn = installed().discover) return fn(window);
  return {};
}

void drop_engine() {
  if (auto fn = installed().drop_engine) fn();
  // Reset after the hook has returned, so a count stored while the engine shuts down does not
  // remain.
  LAG_FRAMES.store(0);
}

}  // namespace kal::core::sender
