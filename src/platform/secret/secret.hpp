#pragma once
// The desktop's Secret Service through libsecret, in the program's one
// schema: named by the application id, with the string attributes "kind" and
// "reference".
//
// Every function here blocks (never call it on the window's thread) and may
// run on any thread, several at once. Each runs on a main context of its own
// over the process's shared session-bus connection (libsecret's proxy takes no
// other; its exit-on-close is turned off), only when
// dbus::session_bus_reachable() (a bus is never autolaunched), and is
// cancelled once `call_limit` has passed. An error
// means the store is unavailable: no session bus, no Secret Service on it, a
// locked item or collection, the time limit, any other failure. Nothing asks
// the desktop to unlock or to create a collection. Error texts are English
// and never hold a secret.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::platform::secret {

inline constexpr std::chrono::seconds call_limit{10};

// The label the desktop's keyring shows for the item of (kind, reference):
// "Kalvestra {kind} {reference}".
std::string label_of(std::string_view kind, std::string_view reference);

// Stores `secret` (bytes, content type "text/plain") under (kind, reference)
// in the default collection, replacing that collection's item of the same
// pair. `kind`, `reference` and `label` must be UTF-8.
Result<void> store(std::string_view kind, std::string_view reference, std::string_view label,
                   std::string_view secret);

// The secret stored under (kind, reference), or nullopt when no item holds
// the pair. Items that exist but are all locked: an error, not nullopt.
Result<std::optional<std::string>> lookup(std::string_view kind, std::string_view reference);

// Deletes every item of (kind, reference); none is a success. A locked item
// stays and makes it an error (the unlocked ones are deleted).
Result<void> clear(std::string_view kind, std::string_view reference);

// Deletes every item of the schema, whatever its attributes; how many went.
// Locked items stay and make it an error.
Result<std::size_t> clear_all();

// Success when a Secret Service answers on the session bus (the bus may start
// one it can activate).
Result<void> ping();

}  // namespace kal::platform::secret
