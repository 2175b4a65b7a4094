/*
 * Keeps one process-wide map from description URL to control URL, with a mutex that both find and
 * set hold while they touch it.
 */
#include "core/dlna_client/controls.hpp"

#include <map>
#include <mutex>

namespace kal::core::dlna_client::client::controls {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> urls;
};

Registry& CONTROLS() {
  static Registry registry;
  return registry;
}

}  // namespace

std::optional<std::string> find(std::string_view location) {
  Registry& r = CONTROLS();
  const std::lock_guard lock(r.mutex);
  const auto it = r.urls.find(location);
  if (it == r.urls.end()) return std::nullopt;
  // Returned as a copy made under the lock, so a later set cannot change the caller's string.
  return it->second;
}

void set(std::string location, std::string control_url) {
  Registry& r = CONTROLS();
  const std::lock_guard lock(r.mutex);
  r.urls.insert_or_assign(std::move(location), std::move(control_url));
}

}  // namespace kal::core::dlna_client::client::controls
