#pragma once
// The tracks whose LRCLIB lookup failed because the service could not be
// reached: each is asked once, then answered with that failure without a
// request until the connection comes back (the service answered a lookup, or
// the system's network changed) or the user asks again. Process-wide,
// thread-safe, in memory only.
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::audio_lyrics::unreachable_memo {

// The failure remembered for the track; none when it is to be looked up.
std::optional<std::string> recalled(std::string_view track_id);

// Remembers `error` for the track. At most 4,096 tracks are kept: past that
// the memo starts again empty.
void remember(std::string track_id, std::string error);

// The user asks again for this track.
void forget(std::string_view track_id);

// The connection is back: every track is asked again.
void forget_all();

// Empties the memo whenever the system's network changes and is available
// (GNetworkMonitor). Call once, on the thread whose main context runs (the
// window's).
void watch_network();

}  // namespace kal::core::audio_lyrics::unreachable_memo
