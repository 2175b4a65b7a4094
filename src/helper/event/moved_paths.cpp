/*
 * Translates old paths to new ones and passes moves to one process-wide listener, which the mutex
 * guards.
 */
#include "helper/event/moved_paths.hpp"

#include <memory>
#include <mutex>

namespace kal::helper::event::moved_paths {

namespace {

std::mutex listener_mutex;
std::shared_ptr<const Listener> current;

std::string_view trimmed(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

}  // namespace

std::optional<std::string> Moves::map(std::string_view path) const {
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    if (it->first == path) return it->second;
  for (const auto& [from, to] : folders) {
    // With "/a/b/" moved to "/c", "/a/b/x" becomes "/c/x". "/a/bc/x" is left alone because no
    // slash follows the old root, and so is "/a/b" itself.
    const std::string_view old_root = trimmed(from);
    if (old_root.empty() || old_root == "/") continue;
    if (path.size() <= old_root.size() || !path.starts_with(old_root) || path[old_root.size()] != '/') continue;
    const std::string_view new_root = trimmed(to);
    // A new root of "/" counts as empty, so the result is "/x" and not "//x".
    return std::string(new_root == "/" ? std::string_view() : new_root) + std::string(path.substr(old_root.size()));
  }
  return std::nullopt;
}

void set_listener(Listener listener) {
  // An empty function is stored as null, which uninstalls the listener.
  auto next = listener ? std::make_shared<const Listener>(std::move(listener)) : nullptr;
  const std::lock_guard lock(listener_mutex);
  current = std::move(next);
}

void tell(const Moves& moves) {
  if (moves.empty()) return;
  std::shared_ptr<const Listener> listener;
  {
    const std::lock_guard lock(listener_mutex);
    // The copy keeps the listener alive if it is replaced meanwhile, and calling it after the lock
    // is released lets it call set_listener without a deadlock.
    listener = current;
  }
  if (!listener) return;
  try {
    (*listener)(moves);
  } catch (...) {
  }
}

}  // namespace kal::helper::event::moved_paths
