/*
 * Turns each wanted state into taking or giving up a sleep lock. order_loop owns the Verrou and
 * hands it to apply on its own thread, so the lock needs no mutex.
 */
#include "core/system_sleep/plateforme.hpp"

#include "core/sandbox/sandbox.hpp"
#include "platform/log/log.hpp"

namespace kal::core::system_sleep::plateforme {

void apply(Verrou& lock, bool wanted) {
  if (wanted) {
    // A repeated `true` must not replace a held lock.
    if (!std::holds_alternative<std::monostate>(lock)) return;
    if (sandbox::flatpak_id()) {
      auto request = linux::portal_inhibit();
      if (!request) return log::warn("[veille] blocage refusé : {}", request.error());
      lock = std::move(*request);
    } else {
      auto fd = linux::inhibit("block", "Lecture en cours");
      if (!fd) return log::warn("[veille] blocage refusé : {}", fd.error());
      lock = std::move(*fd);
    }
    return;
  }
  // Emptied before the blocking Close, so that even if it fails a later `true` can take a new
  // lock.
  Verrou held = std::exchange(lock, std::monostate{});
  if (auto* request = std::get_if<linux::PortalRequest>(&held)) linux::release_portal(std::move(*request));
  // A login1 inhibitor ends as `held` closes its descriptor.
}

void order_loop(OrderReceiver receiver) {
  Verrou lock;
  while (auto wanted = receiver.receive()) apply(lock, *wanted);
}

}  // namespace kal::core::system_sleep::plateforme
