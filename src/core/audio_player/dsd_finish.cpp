/*
 * Follows a running DSD-to-PCM playback to its end on the calling thread, then takes the output
 * and the decoder down. One polling loop reads the played-frames counter, publishes the position
 * and switches files at gapless joins, until a stop, a lost output, a stall or a drained ring. The
 * two public forms differ only in the closures that destroy the output and report its loss. Joins
 * and stream errors reach the loop through small mutex-guarded objects.
 */
#include "core/audio_player/dsd_finish.hpp"

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/stall_watch.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player {

namespace {

using namespace std::chrono_literals;
constexpr auto relaxed = std::memory_order_relaxed;
constexpr auto poll = 100ms;

const char* kind_name(platform::audio::StreamErrorKind kind) {
  switch (kind) {
    case platform::audio::StreamErrorKind::Underrun: return "Underrun";
    case platform::audio::StreamErrorKind::Rerouted: return "Rerouted";
    case platform::audio::StreamErrorKind::Invalidated: return "Invalidated";
  }
  return "?";
}

// The steps both forms share; `destroy` ends the output, `dead` tells a
// lost one.
Result<void> finish(DsdStreamEnd& end, const std::function<void()>& destroy,
                    const std::function<std::optional<std::string>()>& dead) {
  PlaybackSession& session = *end.context.session;
  helper::event::send_event(end.context.emit, "playback-preparing", "false");
  const double rate = static_cast<double>(end.output_rate);
  bool joined = false;
  // Called from the loop and from both endings, so the flag keeps the decoder from being joined
  // twice.
  auto join = [&] {
    if (joined) return;
    joined = true;
    log_decode_end(end.decoder.join());
  };
  auto put_back = [&] {
    // Lowered only after the decoder is joined and the output destroyed, so that neither sees a
    // stop withdrawn while it still runs.
    session.stop_requested.store(false);
    session.set_position(0.0);
    end.frames->store(0, relaxed);
  };

  std::string path = end.context.path;
  std::uint64_t start = 0;  // frames played when the current file began
  std::uint64_t expected = saturating<std::uint64_t>(end.duration * rate);
  auto advance = [&](const DsdJoin& join) {
    start = join.start_frame;
    // Counted on the same running total as the frames: at 48,000 Hz, a 5 s file joined at frame
    // 480,000 is expected to end at 720,000, and frame 528,000 is its position 1 s.
    expected = start + saturating<std::uint64_t>(join.duration * rate);
    path = join.path;
    session.set_duration(join.duration);
    replay_gain::apply_track(join.replay_gain);
    log::info("🔗 Enchaînement sans blanc → {}", path);
    emit_advanced(end.context.emit, path);
  };
  auto take_joins = [&](std::uint64_t frames) {
    if (!end.joins) return;
    while (auto join = end.joins->reached(frames)) advance(*join);
  };

  StallWatch watch(end.stall_limit);
  std::optional<std::string> lost;
  for (;;) {
    std::this_thread::sleep_for(poll);
    const std::uint64_t frames = end.frames->load(relaxed);
    // Comes before the position, which must be measured from the start of the file now heard.
    take_joins(frames);
    session.set_position(static_cast<double>(frames > start ? frames - start : 0) / rate);
    if ((lost = dead())) break;
    if (session.stop_requested.load()) break;
    // Until the decoding ends an empty ring is an underrun, not the end.
    if (!joined && end.decoder.finished()) join();
    // Read after the join above: once the decoder has ended nothing refills the ring, so zero is
    // final.
    const bool waiting = end.ring.held() > 0;
    // Everything decoded was taken by the output, which writes what it took
    // before it closes.
    if (joined && !waiting) {
      if (frames < expected) log::debug("✅ [DSD] Fin du tampon ({}/{} trames)", frames, expected);
      break;
    }
    // A pause or an empty ring also leaves the frame count still, so the watch is told of both.
    if (watch.stalled(frames, waiting, end.context.paused->load(relaxed))) {
      lost = watch.text();
      break;
    }
  }
  // A lost exclusive card also raises the stop: its failure is looked at again.
  if (!lost) lost = dead();
  if (lost) {
    log::error("❌ [DSD] Sortie perdue : {}", *lost);
    // Raised before the join, which would otherwise wait for a decoder that nobody drains any
    // more.
    end.decoder.job()->abort.store(true);
    join();
    destroy();
    put_back();
    return fail(*lost);
  }
  log::debug("✅ [DSD] Lecture terminée");
  // Read before put_back() clears the flag; a stop that arrives just after the ring drained still
  // suppresses the end event.
  const bool stopped = session.stop_requested.load();
  destroy();
  if (!joined) {
    end.decoder.job()->abort.store(true);
    join();
  }
  // Everything was played: a file joined at the very end counts too.
  if (!stopped) take_joins(std::numeric_limits<std::uint64_t>::max());
  // The end is told before the flags fall, so that the next playback never
  // receives this one's end.
  if (!stopped) emit_ended(end.context.emit, path);
  put_back();
  return {};
}

}  // namespace

void DsdJoins::add(DsdJoin join) {
  const std::lock_guard lock(mutex_);
  pending_.push_back(std::move(join));
}

std::optional<DsdJoin> DsdJoins::reached(std::uint64_t frames) {
  const std::lock_guard lock(mutex_);
  // Looks at the front alone, so joins must be added in rising start_frame order. With one pending
  // at 480,000, frame 479,999 gives nothing and 480,000 gives the join.
  if (pending_.empty() || frames < pending_.front().start_frame) return std::nullopt;
  DsdJoin join = std::move(pending_.front());
  pending_.pop_front();
  return join;
}

void DsdStreamErrors::on_error(const platform::audio::StreamError& error) {
  if (error.kind == platform::audio::StreamErrorKind::Invalidated) {
    const std::lock_guard lock(mutex_);
    // The first loss is kept, later ones do not replace it; other kinds of error are just counted
    // and never end the playback.
    if (!failure_) failure_ = "Sortie audio perdue : " + error.message;
  }
  counter_.on_error(fmt::format("{}({:?})", kind_name(error.kind), error.message));
}

std::optional<std::string> DsdStreamErrors::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

platform::audio::ErrorCallback error_callback(std::shared_ptr<DsdStreamErrors> errors) {
  return [errors = std::move(errors)](const platform::audio::StreamError& error) { errors->on_error(error); };
}

// A decoding error is only logged: finish() still plays out what the ring holds and can return
// success.
void log_decode_end(const dsd::DsdDecodeEnd& end) {
  if (end.abnormal) {
    log::error("❌ [DSD] Panic dans le thread");
  } else if (end.error) {
    log::error("❌ [DSD] Erreur thread décodage: {}", end.error->text());
  } else {
    log::debug("🎵 [DSD] Décodage terminé");
  }
}

Result<void> finish_dsd_playback(std::unique_ptr<platform::audio::OutputStream> stream,
                                 std::shared_ptr<DsdStreamErrors> errors, DsdStreamEnd& end) {
  return finish(end, [&] { stream.reset(); }, [&] { return errors->failure(); });
}

Result<void> finish_dsd_playback(std::unique_ptr<audio_output::AudioOutput> output, DsdStreamEnd& end) {
  // `output` is null once destroyed, hence the test before asking it for a failure.
  return finish(end, [&] { output.reset(); }, [&] { return output ? output->failure() : std::nullopt; });
}

}  // namespace kal::core::audio_player
