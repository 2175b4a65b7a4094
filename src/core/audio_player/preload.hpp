#pragma once
// The next track for a gapless hand-over: the path the user interface
// announced, the decoded samples made ready for it, and the last hand-over
// waiting for the play thread. Two mutexes (the state, the hand-over); only
// promote_from_callback holds both, hand-over first, and takes each without
// waiting. GENERATION goes up whenever a preload becomes stale.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio_player/replay_gain.hpp"

namespace kal::core::audio_player::preload {

// Decoded at the running output's rate and channel count.
struct PreloadedTrack {
  std::string path;
  std::vector<float> samples;  // interleaved
  replay_gain::ReplayGainInfo replay_gain;
  double duration_seconds = 0;
};

// One hand-over made by the render callback.
struct Promotion {
  std::string path;               // the track now playing
  std::vector<float> previous;    // the former content of the memory buffer, freed by the collector
  double duration_seconds = 0;    // of the track now playing
};

extern std::atomic<bool> GAPLESS_ENABLED;         // true at start
extern std::atomic<std::uint64_t> GENERATION;     // 0 at start

// Equal byte for byte, or component by component (a doubled or trailing
// separator and "." components make no difference).
bool same_path(std::string_view a, std::string_view b) noexcept;

// Replaces the announced path (none: no next track) and drops the ready
// track, unless it is the path already announced; then GENERATION goes up
// and a debug line is written. Any thread but the audio ones.
void announce_next(std::optional<std::string> path);
// A copy of the announced path.
std::optional<std::string> announced_next();

// A preload's result, kept as the ready track when `track.path` is still
// announced and GENERATION still equals `generation` (read when the preload
// started); otherwise dropped. Returns whether it was kept.
bool store_ready(PreloadedTrack track, std::uint64_t generation);
bool is_ready();

// The hand-over, from the render callback, which holds the memory buffer's
// write lock: when the ready track is the announced one and no hand-over is
// waiting, exchanges its samples with `samples`, applies its replay gain and
// records the hand-over. Never waits, allocates or frees: answers false at
// once when a lock is taken.
bool promote_from_callback(std::vector<float>& samples) noexcept;

// The waiting hand-over, taken out (the play thread); none when there is none.
std::optional<Promotion> take_promotion();
// Drops a waiting hand-over with its samples.
void forget_promotion();

}  // namespace kal::core::audio_player::preload
