#pragma once
// The DoP road of a DSD playback: whether the opened file plays natively
// as DSD over PCM on an exclusive ALSA card, and if so playing it there.
// Tried only with the DoP preference on, a profile other than Minimal and
// the ALSA devices reachable; it declines when no card stands behind the
// output ("appareil_introuvable") or the card refuses DoP ("dop_refuse").
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/audio_player/playback_services.hpp"
#include "core/dsd/dop_alsa.hpp"
#include "core/dsd/dop_engine.hpp"
#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// Reserves card N for the program: the hold (kept by the renderer, dropped
// to give the card back), or why it could not.
using DopReserve = std::function<Result<std::shared_ptr<void>>(std::uint32_t card)>;

// DeviceReservation::acquire. Blocking.
Result<std::shared_ptr<void>> reserve_dop_card(std::uint32_t card);

// Where the road looks at the machine; tests replace the parts.
struct DopRoadEnv {
  std::filesystem::path root = "/";  // below it, "/dev/snd" must exist
  dsd::dop_alsa::Lookup lookup;      // the card behind a device name
  DopReserve reserve = reserve_dop_card;
  dsd::dop_engine::DopTimings timings;  // the probe's busy waits and a new engine's
};

// The engine's key of an output: "Name (manufacturer)", "Name (driver)",
// "Name", or "Périphérique audio" for a description without any of them.
std::string dop_device_label(const platform::audio::DeviceDescription& description);

// Plays the file (taking the reader) or declines, with the reason to report
// when there is one. An engine that cannot be reused is stopped before the
// card is reserved and probed. Blocking: the probe (a busy card is waited
// for) and, when taken, the whole playback.
DopRoadOutcome dop_road(DopRoadInput& input, const DopRoadEnv& env = {});

// The hook of PlaybackServices::dop_road.
std::function<DopRoadOutcome(DopRoadInput&)> make_dop_road(DopRoadEnv env = {});

}  // namespace kal::core::audio_player
