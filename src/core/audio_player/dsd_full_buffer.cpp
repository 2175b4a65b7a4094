// The Minimal profile's DSD road: pre-decode, memory buffer, instant seeks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/dsd_callbacks.hpp"
#include "core/audio_player/dsd_finish.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Relaxed order is enough for the position counters, as they guard no other data; a seek gets its
// ordering from the release store on the flush flag.
constexpr auto relaxed = std::memory_order_relaxed;

}  // namespace

// Both counts are in bytes of 32-bit float samples, over all channels together. At 176400 Hz in
// stereo, 2 s make a total of 176400 × 2 × 2 × 4 = 2822400 bytes, and 352800 decoded samples are
// reported as 1411200, which is half.
std::string preparing_progress(std::uint64_t decoded_samples, std::uint32_t rate, double duration,
                               std::uint16_t channels) {
  const std::uint64_t total = saturating<std::uint64_t>(static_cast<double>(rate) * duration *
                                                        static_cast<double>(channels) * 4.0);
  return fmt::format("{{\"decoded_bytes\":{},\"total_bytes\":{}}}", decoded_samples * 4, total);
}

// Works in two phases on the play thread: it polls until the decoding has ended, then moves the
// ring's content into one vector and polls the position while the stream's callback plays from it.
// The session, the cursor and the frame count are how the loop and the callback meet.
Result<void> play_full_buffer(FullBufferStart start) {
  PlayContext& context = start.context;
  PlaybackSession& session = *context.session;
  auto send = [&](std::string_view name, std::string payload) {
    helper::event::send_event(context.emit, name, std::move(payload));
  };
  const std::uint32_t rate = start.config.rate;
  // At least 1, since the channel count divides the sample count further down.
  const std::uint16_t channels = std::max<std::uint16_t>(start.config.channels, 1);
  const double duration = start.duration;

  log::info("⏳ [DSD] Profil Minimal : pré-décodage complet du fichier en RAM...");
  send("playback-preparing", "true");
  const auto began = Clock::now();
  auto last = began;
  while (!start.decoder.finished()) {
    if (session.stop_requested.load()) {
      log::debug("⏹ Stop pendant pre-decode DSD");
      break;
    }
    std::this_thread::sleep_for(100ms);
    const auto now = Clock::now();
    // The loop wakes every 100 ms to notice a stop quickly, but progress goes out at most every
    // 200 ms.
    if (now - last >= 200ms) {
      last = now;
      send("playback-preparing-progress", preparing_progress(start.ring.available(), rate, duration, channels));
    }
  }
  log::info("✅ [DSD] Pré-décodage terminé en {:.2f}s", std::chrono::duration<double>(Clock::now() - began).count());

  // A stop leaves the decoder running until it sees the flag; it ends before
  // the memory is taken, so that nothing is pushed after the drain.
  if (!start.decoder.finished()) start.decoder.job()->abort.store(true);
  const dsd::DsdDecodeEnd ended = start.decoder.join();
  // The vector is sized for what the ring holds, then cut to what pop really delivered. If nothing
  // was decoded it is empty, and the playback loop ends on its first pass without a seek.
  auto samples = std::make_shared<std::vector<float>>(start.ring.available());
  samples->resize(start.ring.pop(*samples));
  start.ring = {};
  log::debug("📦 [DSD-FullBuffer] {} samples drainés ({:.1f} Mo), prêt pour seek instantané", samples->size(),
             static_cast<double>(samples->size()) * 4.0 / 1024.0 / 1024.0);
  auto cursor = audio_output::make_cell<std::uint64_t>(0);
  // A decoding that ended badly is only logged here; the samples it delivered before that are
  // still played.
  if (ended.abnormal) {
    log::error("❌ Panic dans le thread DSD");
  } else if (ended.error) {
    log::error("❌ [DSD-FullBuffer] Erreur thread: {}", ended.error->text());
  } else {
    log::debug("🎵 [DSD-FullBuffer] Décodeur joint OK");
  }
  send("playback-preparing", "false");
  (void)session.resume_playing();

  auto state = std::make_shared<dsd_callbacks::FullBufferState>();
  state->paused = context.paused;
  state->stop_requested = PlaybackSession::stop_cell(context.session);
  state->flush = start.flush;
  // The cursor counts samples, while frames_played counts frames, so a seek has to write both.
  state->cursor = cursor;
  state->buffer = samples;
  state->frames_played = start.frames;
  state->volume = context.volume;
  state->channels = channels;
  auto errors = std::make_shared<DsdStreamErrors>("[DSD-FullBuffer]");
  auto stream = start.host->build_output_stream(
      start.device, start.config, [state](std::span<float> out) { dsd_callbacks::full_buffer_callback(*state, out); },
      error_callback(errors));
  if (!stream) return fail(stream.error());
  if (auto played = (*stream)->play(); !played) return fail(played.error());
  log::debug("▶️ [DSD-FullBuffer] Lecture en cours...");
  send("playback-preparing", "false");

  // The end is taken from the samples really decoded, not from the announced duration, so a file
  // cut short ends with its last sample.
  const std::uint64_t total_frames = samples->size() / channels;
  const double top = std::max(duration, 0.0);
  std::optional<std::string> lost;
  for (;;) {
    std::this_thread::sleep_for(100ms);
    if ((lost = errors->failure())) break;
    if (const auto request = session.take_seek()) {
      // NaN is replaced before the clamp, which would let it through. A seek to 1.5 s at 176400 Hz
      // in stereo gives 264600 frames and cursor 529200, a multiple of the channel count, so
      // playback restarts on the first channel.
      const double t = std::isnan(*request) ? 0.0 : std::clamp(*request, 0.0, top);
      const std::uint64_t frames = saturating<std::uint64_t>(t * rate);
      const std::uint64_t at = frames * channels;
      cursor->store(at, relaxed);
      start.frames->store(frames, relaxed);
      session.set_position(static_cast<double>(frames) / rate);
      // Raised last and with release order, so that a reader acquiring the flag also sees the new
      // cursor and frame count.
      start.flush->store(true, std::memory_order_release);
      log::debug("⏩ [DSD-FullBuffer] Seek → {:.2f}s ({} frames, cursor={})", t, frames, at);
      continue;
    }
    const std::uint64_t frames = start.frames->load(relaxed);
    session.set_position(static_cast<double>(frames) / rate);
    if (frames >= total_frames || session.stop_requested.load()) break;
  }

  log::debug("✅ [DSD-FullBuffer] Lecture terminée");
  // The stream goes first, before the session's flags and the frame count it shares are put back.
  stream->reset();
  // Read before the flag is cleared just below, as it decides whether the end is announced.
  const bool stopped = session.stop_requested.load();
  if (lost) log::error("❌ [DSD-FullBuffer] Sortie perdue : {}", *lost);
  else if (!stopped) emit_ended(context.emit, context.path);
  session.stop_requested.store(false);
  session.set_position(0.0);
  start.frames->store(0, relaxed);
  if (lost) return fail(*lost);
  return {};
}

}  // namespace kal::core::audio_player
