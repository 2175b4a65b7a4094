#pragma once
// The sleep lock of thread "veille" and what each wanted state does to it.
#include <variant>

#include "core/system_sleep/linux.hpp"
#include "core/system_sleep/system_sleep.hpp"

namespace kal::core::system_sleep::plateforme {

// None, a portal request (inside a sandbox) or a login1 inhibitor.
using Verrou = std::variant<std::monostate, linux::PortalRequest, linux::Descriptor>;

// true: takes a lock when none is held (the portal inside a sandbox, login1
// outside; a refusal logs "[veille] blocage refusé : …" and holds none).
// false: releases what is held (Close for a portal request).
void apply(Verrou& lock, bool wanted);

// The body of thread "veille": one value at a time, in order, until the
// channel closes; the lock is then dropped without a Close.
void order_loop(OrderReceiver receiver);

}  // namespace kal::core::system_sleep::plateforme
