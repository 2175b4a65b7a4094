/*
 * Keeps one process-wide atomic flag, so setter and getter may run on different threads without a
 * lock.
 */
#include "platform/shell/tray.hpp"

#include <atomic>

namespace kal::platform::shell {
namespace {
std::atomic<bool> icon_shown{false};
}  // namespace

void set_tray_icon_shown(bool shown) { icon_shown.store(shown, std::memory_order_relaxed); }

bool tray_icon_shown() { return icon_shown.load(std::memory_order_relaxed); }

}  // namespace kal::platform::shell
