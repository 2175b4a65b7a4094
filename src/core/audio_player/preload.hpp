#pragma once
// The gapless preload: the next track the user interface announced, its
// decoded samples once ready, and the hand-over the output made by itself.
// Process-wide; every operation is safe from any thread. Until the preload
// thread decodes anything, nothing is ever ready and no hand-over happens.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_player/replay_gain.hpp"

namespace kal::core::audio_player::preload {

// A next track decoded at the running output's rate and channel count.
struct PreloadedTrack {
  std::string path;
  std::vector<float> samples;
  replay_gain::ReplayGainInfo replay_gain;
  double duration = 0.0;
};

// A hand-over done by the output, for the play thread to collect.
struct Promotion {
  std::string path;
  std::vector<float> previous;  // the former track's samples, freed by the collector
  double duration = 0.0;
};

extern std::atomic<bool> GAPLESS_ENABLED;
extern std::atomic<std::uint64_t> GENERATION;

// Two paths name the same file, compared component by component.
bool same_path(const std::string& a, const std::string& b);

// Replaces (or with none clears) the announced next track.
void announce_next(std::optional<std::string> path);
std::optional<std::string> announced_next();
bool is_ready();
// The ready track when it is the announced one (the announcement is then
// consumed); none otherwise.
std::optional<PreloadedTrack> take_ready();
// Drops the ready track and a pending hand-over; the announcement stays.
void abort_current_decode();
void forget_promotion();
// The pending hand-over, taken.
std::optional<Promotion> take_promotion();
// A hand-over waits to be collected.
bool promotion_pending();

// What the play thread hands a preload thread.
struct PreloadStart {
  std::shared_ptr<std::atomic<bool>> stop_requested;
  std::size_t source_channels = 0;
  std::uint32_t source_rate = 0;
  std::uint32_t output_rate = 0;
  std::uint16_t output_channels = 0;
};

// Starts the preload thread "kalvestra-preload" for the announced track;
// none when no thread was made.
std::optional<std::thread> start_preload(PreloadStart start);

}  // namespace kal::core::audio_player::preload
