#include "core/audio_player/dop_playback.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/pipeline_info.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/stall_watch.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace dop = dsd::dop_engine;

constexpr auto poll = 50ms;
// A new engine reports its preparation at most this long.
constexpr auto preparing_limit = 6s;

// Closes the engine whose renderer failed, unless another one took its place;
// one whose device takes nothing is left to close by itself.
void close_failed_engine(const std::shared_ptr<dop::ErrorSlot>& failure, bool stalled) {
  std::lock_guard lock(dop::ENGINE.mutex);
  auto& engine = dop::ENGINE.engine;
  if (!engine || engine->ctl().failure != failure) return;
  std::optional<dop::DopEngine> closing = std::move(engine);
  engine.reset();
  if (stalled)
    closing->abandon();
  else
    closing->stop();
}

}  // namespace

Result<void> run_dsd_dop_thread(PlayContext& context, DopTrack track, const dop::DopTimings& timings) {
  PlaybackSession& session = *context.session;
  const auto profile = audio_quality::resolved_profile();
  const std::uint32_t carrier = track.carrier_rate;

  auto played = dop::play_track(track.device_key, std::move(track.target), context.paused, carrier, track.channels,
                                std::move(track.reader), context.session, timings);
  if (!played) {
    log::error("❌ Moteur DoP indisponible: {}", played.error());
    helper::event::send_event(context.emit, "playback-preparing", "false");
    session.playing.store(false);
    return fail("DoP engine: " + played.error());
  }
  const dop::DopTrackHandle handle = std::move(played->handle);

  PlaybackPipelineInfo info;
  info.source_format = dsd_label(track.dsd_rate);
  info.source_sample_rate = track.dsd_rate;
  info.source_bits = 1;
  info.source_channels = track.channels;
  info.output_sample_rate = carrier;
  info.output_channels = track.channels;
  info.device_name = track.device_key;
  info.resampler_active = false;
  info.quality_profile = std::string(audio_quality::text_form(profile));
  info.backend = "ALSA DoP";
  info.bit_perfect = true;
  std::move(info).emit(context.emit);

  bool preparing = played->new_engine;
  helper::event::send_event(context.emit, "playback-preparing", preparing ? "true" : "false");
  (void)session.resume_playing();
  session.thread_running.store(true);
  const auto start = Clock::now();

  const std::uint64_t whole = saturating<std::uint64_t>(track.duration * static_cast<double>(carrier));
  const std::uint64_t quarter = carrier / 4;
  const std::uint64_t target = whole > quarter ? whole - quarter : 0;

  bool user_stopped = false;
  bool stalled = false;
  std::optional<std::string> failure;
  StallWatch watch(timings.stall_limit);
  for (;;) {
    std::this_thread::sleep_for(poll);
    const auto now = Clock::now();
    const bool warmed_up = handle.warmed_up->load();
    if (preparing && (warmed_up || now - start >= preparing_limit)) {
      helper::event::send_event(context.emit, "playback-preparing", "false");
      preparing = false;
    }
    const std::uint64_t frames = handle.frames_played->load();
    session.set_position(static_cast<double>(frames) / static_cast<double>(carrier));
    if (handle.render_failure->is_set()) {
      failure = handle.render_failure->get();
      break;
    }
    if (session.stop_requested.load()) {
      user_stopped = true;
      break;
    }
    // The track has ended once the decoder is done and the device has taken
    // every word it pushed; the decoder's count is final once it is done.
    const bool finished = handle.track_finished->load();
    const std::uint64_t fed = handle.words_fed->load();
    const std::uint64_t done = handle.words_done->load();
    if (finished && done >= fed) {
      // A decoder that stopped short of the end.
      if (frames < target) log::debug("✅ [DoP] Fin du tampon ({}/{} trames)", frames, target);
      break;
    }
    if (watch.stalled(done, fed > done, !warmed_up || context.paused->load(), now)) {
      log::error("❌ [DoP] Périphérique bloqué : {} ({} trames écrites)", watch.text(), frames);
      handle.render_failure->set(watch.text());
      failure = handle.render_failure->get();
      stalled = true;
      break;
    }
  }

  if (failure) {
    // The next track opens the device again.
    dop::end_track(true);
    close_failed_engine(handle.render_failure, stalled);
    session.stop_requested.store(false);
    session.playing.store(false);
    session.set_position(0.0);
    return fail("DoP engine: " + *failure);
  }

  dop::end_track(user_stopped);
  log::debug("✅ [DoP] Fin de piste (moteur gardé vivant, user_stopped={})", user_stopped);
  session.stop_requested.store(false);
  session.playing.store(false);
  session.set_position(0.0);
  if (preparing) helper::event::send_event(context.emit, "playback-preparing", "false");
  // Told while the thread still counts as running, so that the next
  // playback never receives this one's end.
  if (!user_stopped) emit_ended(context.emit, context.path);
  session.thread_running.store(false);
  return {};
}

}  // namespace kal::core::audio_player
