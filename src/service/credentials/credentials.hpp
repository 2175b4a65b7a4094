#pragma once
// The program's one credential store: secrets (tokens, keys, small JSON
// texts) kept in the desktop's keyring under a kind ("media-server", ...) and
// a reference (an account id, ...).
//
// Every function blocks for at most about platform::secret::call_limit (10 s):
// call it on the blocking pool, never on the window's thread. Any thread.
// Nothing is cached: each call asks the keyring as it is now. A failure means
// the keyring is unavailable (no session bus, no Secret Service, a locked
// item or collection, the time limit, any error); its text is English, fit
// for a log, and never holds a secret. Nothing here logs a secret either.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::service::credentials {

// Stores `secret_text` under (kind, reference), replacing the one stored
// there. Kind and reference: non-empty UTF-8.
Result<void> store(std::string_view kind, std::string_view reference, std::string_view secret_text);

// The text stored under (kind, reference); nullopt when none is (absent). A
// stored item that is locked is an error (unavailable), never nullopt.
Result<std::optional<std::string>> lookup(std::string_view kind, std::string_view reference);

// Removes what is stored under (kind, reference); nothing stored is success.
Result<void> clear(std::string_view kind, std::string_view reference);

// Removes every secret of the program, whatever its kind; how many went.
Result<std::size_t> clear_all();

// True when a Secret Service answers now: one ping (the bus may start an
// activatable one), nothing remembered, so a keyring that started later is seen.
bool available();

}  // namespace kal::service::credentials
