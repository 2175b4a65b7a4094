/*
 * Decides whether an opened DSD file can go to an ALSA card as DoP and, if so, plays it there
 * before returning. The checks run from cheap to intrusive: settings and sandbox, then the card's
 * name, then the engine, the reservation and the format probe. Until the reader is moved into the
 * track, a decline leaves the input whole for the caller's fallback. A hold won on the card
 * travels in the target, which a new engine takes over.
 */
#include "core/audio_player/dop_road.hpp"

#include <mutex>
#include <optional>

#include "core/audio_output/holding/device_reservation.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_player/dop_playback.hpp"
#include "core/audio_player/pipeline_info.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/dsd/dop_render.hpp"
#include "core/sandbox/sandbox.hpp"
#include "platform/json/debug_text.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player {

namespace {

namespace dop = dsd::dop_engine;
using audio_output::FallbackReason;

std::string debug_name(const std::optional<std::string>& name) {
  if (!name) return "None";
  return "Some(" + platform::json::debug_quoted(*name) + ")";
}

// Whether play_track will find the open engine as it is. An engine whose
// renderer has failed (while idle) plays nothing more: it is replaced.
bool engine_reusable(const std::string& label, std::uint32_t carrier, std::uint16_t channels) {
  std::lock_guard lock(dop::ENGINE.mutex);
  const auto& engine = dop::ENGINE.engine;
  return engine && engine->matches(label, carrier, channels) && !engine->ctl().failure->is_set();
}

// The empty first member tells the caller that nothing was played; the bare `{}` returns in
// dop_road decline too, but with no reason to report.
DopRoadOutcome decline(FallbackReason reason) { return DopRoadOutcome{std::nullopt, reason}; }

}  // namespace

Result<std::shared_ptr<void>> reserve_dop_card(std::uint32_t card) {
  auto reservation = audio_output::DeviceReservation::acquire(card);
  if (!reservation) return fail(std::move(reservation.error()));
  // The type-erased pointer still destroys a DeviceReservation when its last copy goes, so holders
  // need not know the type.
  return std::shared_ptr<void>(std::make_shared<audio_output::DeviceReservation>(std::move(*reservation)));
}

std::string dop_device_label(const platform::audio::DeviceDescription& description) {
  const bool empty = description.name.empty() && !description.manufacturer && !description.driver;
  return default_device_label(empty ? std::nullopt : std::optional(description));
}

DopRoadOutcome dop_road(DopRoadInput& input, const DopRoadEnv& env) {
  if (!audio_output::preference::DSD_DOP.load(std::memory_order_relaxed)) return {};
  const auto profile = audio_quality::resolved_profile();
  if (profile == audio_quality::AudioQualityProfile::Minimal) return {};
  if (!sandbox::exclusive_possible(env.root)) return {};

  PlayContext& context = input.context;
  const dsd::DsdContainerReader& reader = *input.reader;
  const std::uint32_t dsd_rate = reader.sample_rate();
  const std::uint8_t channels = reader.channel_count();
  const double duration = reader.duration_seconds();
  // DoP packs 16 DSD bits per channel into each PCM frame: 2,822,400 Hz gives a 176,400 Hz
  // carrier.
  const std::uint32_t carrier = dsd_rate / 16;

  const std::string label = dop_device_label(input.device.description);
  std::optional<std::string> hw_id;
  // The chosen device's name is tried first; the label of the opened output serves when there is
  // none or it leads to no card.
  if (context.device) hw_id = dsd::dop_alsa::resolve_hw_id(*context.device, env.lookup);
  if (!hw_id) hw_id = dsd::dop_alsa::resolve_hw_id(label, env.lookup);
  if (!hw_id) {
    log::warn("🎚️  DoP : aucune carte ALSA pour '{}' (sortie choisie : {}), fallback DSD2PCM", label,
              debug_name(context.device));
    return decline(FallbackReason::AppareilIntrouvable);
  }

  const bool reused = engine_reusable(label, carrier, channels);
  dop::CibleDop target{*hw_id, nullptr};
  if (!reused) {
    // Must come before the reservation and the probe: an old engine still holding the card would
    // make it look busy.
    dop::teardown_engine();
    if (const auto card = audio_output::device_reservation::card_index_from_hw_id(*hw_id)) {
      auto held = env.reserve(*card);
      if (held)
        target.reservation = std::move(*held);
      else
        log::warn("🔒 Réservation carte {} échouée ({}) — tentative sans", *card, held.error());
    }
    if (!dsd::dop_alsa::dop_format_supported(*hw_id, carrier, channels, env.timings)) {
      log::warn("🎚️  DoP ALSA non supporté au porteur {} Hz (device occupé ou format refusé), fallback DSD2PCM",
                carrier);
      // Gives the card back before the decline reaches the caller, whose fallback may need it.
      target.reservation.reset();
      return decline(FallbackReason::DopRefuse);
    }
  }
  log::info("🎚️  DSD natif (DoP) ALSA activé : {} → porteur {} Hz sur '{}' ({}){}", dsd_label(dsd_rate), carrier,
            label, *hw_id, reused ? " — moteur réutilisé" : "");

  DopTrack track{std::move(target), std::move(input.reader), duration, dsd_rate, channels, carrier, label};
  // From here a failure is the playback's result, not a decline, since the reader is already
  // spent.
  return DopRoadOutcome{run_dsd_dop_thread(context, std::move(track), env.timings), std::nullopt};
}

std::function<DopRoadOutcome(DopRoadInput&)> make_dop_road(DopRoadEnv env) {
  return [env = std::move(env)](DopRoadInput& input) { return dop_road(input, env); };
}

}  // namespace kal::core::audio_player
