#pragma once
// The Flatpak sandbox and what it allows: the sandbox identity, the sound
// devices for exclusive output, and a sound-server cookie the audio library
// can find. No state of their own; any thread, except ensure_pulse_cookie.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace kal::core::sandbox {

// "FLATPAK_ID" when it is set, valid UTF-8 and not empty.
std::optional<std::string> flatpak_id();

// "/dev/snd" (below `root`) exists: exclusive output can work.
bool exclusive_possible(const std::filesystem::path& root = "/");

// The fallback cookie: "pulse-cookie" in the XDG cache directory; empty when
// there is no cache directory.
std::filesystem::path fallback_cookie_path();

// When no cookie exists ($PULSE_COOKIE, ~/.config/pulse/cookie,
// ~/.pulse-cookie), creates a 256-byte fallback (0600) once and points
// PULSE_COOKIE at it. Start-up, main thread, before any sound-server client.
// Failures are logged as a warning; never stops the start.
void ensure_pulse_cookie();

// Asks the desktop's Background portal to start the program with the
// session (or no longer): one RequestBackground call on a new session-bus
// connection, answered before the user decides. Blocking; any thread.
// Errors: "session D-Bus : …", "portail Background : …".
Result<void> request_autostart(bool enabled);

}  // namespace kal::core::sandbox
