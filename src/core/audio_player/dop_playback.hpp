#pragma once
// One DSD track played natively over DoP on the persistent engine, on the
// play thread: the engine started or reused, the audio chain and the
// preparation reported, the position published, and the track followed to
// its end or a stop. Pause and seeks reach the engine through the player's
// own cells. The engine stays open after the track for the next one.
#include <cstdint>
#include <memory>
#include <string>

#include "core/audio_player/audio_player.hpp"
#include "core/dsd/dop_engine.hpp"
#include "core/dsd/dsd_container.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// What the DoP road hands over.
struct DopTrack {
  dsd::dop_engine::CibleDop target;  // used only when a new engine opens
  std::unique_ptr<dsd::DsdContainerReader> reader;
  double duration = 0.0;  // seconds
  std::uint32_t dsd_rate = 0;
  std::uint8_t channels = 0;
  std::uint32_t carrier_rate = 0;  // dsd_rate / 16
  std::string device_key;          // the output's label, reported as device_name
};

// Blocking for the whole track. The track ends once its decoder is done and
// the device has been written every frame it decoded, or on a stop (no
// "playback-ended" then). Fails with "DoP engine: {}" when the engine cannot
// start, when its renderer fails while playing, or when the device takes
// nothing for the timings' stall limit while music waits (the engine is then
// closed, and no "playback-ended" is sent). `timings` apply to a new engine;
// the stall limit is this call's.
Result<void> run_dsd_dop_thread(PlayContext& context, DopTrack track,
                                const dsd::dop_engine::DopTimings& timings = {});

}  // namespace kal::core::audio_player
