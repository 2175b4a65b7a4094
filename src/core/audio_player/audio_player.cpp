/*
 * Starts, stops and reports on one current playback. play_file() installs a new session and hands
 * it, with a body, to a detached thread; run_entry() runs the body and clears the session's flags
 * when it ends. As nobody can join that thread, stop() raises a flag in the session and polls
 * another until the thread is done or is abandoned. Pause and volume are cells shared by
 * successive playbacks, while stop, position and events belong to one session.
 */
#include "core/audio_player/audio_player.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <thread>

#include "core/sender/sender.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_player {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the thread needs in one heap block, since pthread_create passes a single pointer.
struct ThreadStart {
  PlayThreadBody body;
  PlayContext context;
};

// The thread entry: runs the body, reports its failure, and ends the session.
void run_entry(ThreadStart& start) {
  PlaybackSession& session = *start.context.session;
  Result<void> result;
  // No exception may leave the thread's entry function, as that would end the process; each
  // becomes an error result instead.
  try {
    result = start.body(start.context);
  } catch (const std::exception& e) {
    result = fail(e.what());
  } catch (...) {
    result = fail("exception inconnue");
  }
  if (!result) {
    log::error("❌ Erreur lecture fichier: {}", result.error());
    // The flags fall before the events go out, so a listener that answers the error with a new
    // play_file() is not refused because of this session.
    session.playing.store(false);
    session.thread_running.store(false);
    helper::event::send_event(start.context.emit, "playback-preparing", "false");
    // While a sender is active the failure is reported only as network-player-error, and not at
    // all if the text cannot be encoded.
    if (sender::is_active()) {
      auto payload = platform::json::dump(
          platform::json::Json("AirPlay : " + platform::text::to_utf8_lossy(result.error())));
      if (payload) helper::event::send_event(start.context.emit, "network-player-error", std::move(*payload));
      return;
    }
    send_playback_error(start.context.emit, result.error());
    return;
  }
  session.playing.store(false);
  session.thread_running.store(false);
}

void* thread_main(void* arg) {
  // Takes ownership back from the raw pointer, so the block is freed when the body has returned.
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  run_entry(*start);
  return nullptr;
}

// Starts a detached thread with the given stack; the error text on failure.
Result<void> start_detached(std::unique_ptr<ThreadStart> start, std::size_t stack_size) {
  pthread_attr_t attr;
  // The pthread calls return their error code instead of setting errno, hence strerror(rc).
  if (const int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  // Each later step runs only while rc is 0, so every path from here reaches the one
  // pthread_attr_destroy.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // The block stays owned by this function until creation has succeeded, so a failure frees it.
  // Releasing afterwards touches only the local pointer and is sound even if the thread has
  // already finished.
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  start.release();  // the thread owns it now
  return {};
}

}  // namespace

// The event goes out even when the text cannot be encoded, then with a fixed fallback payload.
void send_playback_error(const helper::event::Emitter& emit, const std::string& error) {
  auto payload = platform::json::dump(platform::json::Json(platform::text::to_utf8_lossy(error)));
  helper::event::send_event(emit, "playback-error", payload ? std::move(*payload) : std::string("\"\""));
}

// Each call makes its own frame counter, so a playback whose parts must agree on the position has
// to share one result.
audio_output::PlaybackAtomics PlayContext::make_atomics() const {
  return audio_output::PlaybackAtomics{paused, PlaybackSession::stop_cell(session), volume,
                                       audio_output::make_cell<std::uint64_t>(0)};
}

AudioPlayer::AudioPlayer() : AudioPlayer(Options{}) {}

AudioPlayer::AudioPlayer(Options options)
    : options_(options),
      paused_(audio_output::make_cell(false)),
      volume_(audio_output::make_cell<std::uint8_t>(80)) {}

Result<bool> AudioPlayer::play_file(std::string path, helper::event::Emitter emit, PlayThreadBody body) {
  auto current = current_.load();
  auto refuse = [] {
    log::debug("⚠️ Lecture déjà en cours, on ignore la demande de lecture");
    return false;
  };
  // An abandoned session does not block a new playback, even if its late thread still writes to
  // its own flags.
  if (current && current->playing.load() && !current->abandoned()) return refuse();
  // A new session starts with the last track's length, as the progress shows it.
  auto fresh = std::make_shared<PlaybackSession>(path, current ? current->duration() : 0.0);
  // Two callers can both pass the test above with the same current session; the exchange lets one
  // install its own and refuses the other, so only one thread starts.
  if (!current_.compare_exchange(current, fresh)) return refuse();
  log::debug("🎵 Fichier sélectionné : {:?}", path);

  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  PlayContext& context = start->context;
  context.session = fresh;
  context.path = std::move(path);
  context.device = get_selected_device_name();
  context.paused = paused_;
  context.volume = volume_;
  // Every event passes the session's gate, which keeps a thread that outlived its stop from
  // sending into the next playback. The closure shares ownership of the session, so the gate lives
  // as long as the emitter.
  context.emit = [session = fresh, emit = std::move(emit)](std::string_view name, std::string payload) {
    session->send_unless_abandoned([&] {
      if (emit) emit(name, std::move(payload));
    });
  };
  if (auto started = start_detached(std::move(start), options_.stack_size); !started) {
    // No thread exists to clear these flags. Left set, they would make play_file() refuse and
    // stop() wait for its whole time-out.
    fresh->playing.store(false);
    fresh->thread_running.store(false);
    log::error("❌ Impossible de lancer le thread de lecture : {}", started.error());
    return fail("Impossible de lancer le thread de lecture : " + started.error());
  }
  return true;
}

void AudioPlayer::toggle_pause() {
  if (paused_->load()) {
    paused_->store(false);
    log::debug("▶️ Lecture reprise");
  } else {
    paused_->store(true);
    log::debug("⏸️ Lecture mise en pause");
  }
}

void AudioPlayer::stop() {
  log::debug("🛑 Arrêt du lecteur demandé");
  const auto session = current_.load();
  if (session) {
    session->stop_requested.store(true);
    const auto deadline = Clock::now() + options_.stop_timeout;
    while (session->thread_running.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (Clock::now() >= deadline) {
        log::warn("⚠️ Timeout stop() — le stream ne s'est pas arrêté en 3s, on force");
        // Abandoned before the flag falls, so another caller waiting in stop() returns only once
        // events are cut off.
        session->abandon();
        session->thread_running.store(false);
        break;
      }
    }
  }
  paused_->store(false);
  if (session) {
    session->playing.store(false);
    // Reset after the wait, because a thread still winding down could write over it.
    session->set_position(0.0);
  }
  log::debug("✅ Lecture arrêtée et réinitialisée");
}

void AudioPlayer::request_seek(double seconds) {
  if (const auto session = current_.load()) session->request_seek(seconds);
}

double AudioPlayer::position() const {
  const auto session = current_.load();
  // An abandoned thread may still write its position; the player shows the stop's 0.
  if (!session || session->abandoned()) return 0.0;
  return session->position();
}

// Unlike position(), this still answers for an abandoned session.
double AudioPlayer::duration() const {
  const auto session = current_.load();
  return session ? session->duration() : 0.0;
}

bool AudioPlayer::playing() const {
  const auto session = current_.load();
  return session && session->playing.load() && !session->abandoned();
}

void AudioPlayer::set_volume(unsigned percent) {
  // Limited before the cast: 300 would otherwise wrap to 44 in eight bits.
  volume_->store(static_cast<std::uint8_t>(percent > 100 ? 100 : percent));
}

// Takes effect at the next play_file(), which copies the name into its context.
void AudioPlayer::set_device(std::optional<std::string> name) {
  const std::lock_guard lock(device_mutex_);
  device_ = std::move(name);
}

std::optional<std::string> AudioPlayer::get_selected_device_name() const {
  const std::lock_guard lock(device_mutex_);
  return device_;
}

}  // namespace kal::core::audio_player
