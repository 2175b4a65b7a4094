/*
 * Keeps one output stream open and lets successive playbacks take turns on it by swapping the
 * closure in a shared slot. attach fills the slot and detach empties it, while the stream's data
 * callback renders from it or writes silence. An invalidated stream starts a watchdog thread, and
 * a detach starts an idle-release thread; both sleep first, then check under engine_mutex that the
 * engine or id they were started for is still current. Locks are taken in the order engine_mutex,
 * then the slot's mutex or settings_mutex, never the reverse.
 */
#include "core/audio_output/shared_engine.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "core/audio_output/device_lookup.hpp"
#include "core/audio_output/stream_error_lines.hpp"
#include "platform/json/debug_text.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_output::shared_engine {

namespace audio = platform::audio;

// Shared by the engine and the data callback of its stream. The watchdog hands the same slot to
// the stream it reopens, so the attached closure carries on there without a new attach.
struct SourceSlot {
  std::mutex mutex;
  std::uint64_t id = 0;
  std::optional<RenderClosure> render;
  // Frames of silence written since the last source left (stream thread).
  std::atomic<std::uint64_t> idle_frames{0};
};

// Guarded by engine_mutex, except that the error callback sets `invalid` through its own shared
// pointer. Members are destroyed in reverse order, so destroying an Engine ends the stream before
// letting go of the host.
struct Engine {
  std::shared_ptr<audio::Host> host;
  std::unique_ptr<audio::OutputStream> stream;
  std::string device_name;
  audio::StreamConfig configuration;
  std::shared_ptr<SourceSlot> slot;
  std::shared_ptr<std::atomic<bool>> invalid;
  std::uint64_t generation = 0;
};

namespace {

using std::chrono::milliseconds;

// Statics that live until the process ends (detached threads may outlive main).
struct State {
  std::mutex engine_mutex;  // ENGINE
  std::optional<Engine> engine;
  std::atomic<std::uint64_t> next_id{1};          // NEXT_ID
  std::atomic<std::uint64_t> next_generation{1};  // NEXT_GENERATION
  std::atomic<std::uint64_t> idle_checks{0};
  std::atomic<std::uint64_t> underruns{0};
  // Guards every member below it. It may be taken while engine_mutex is held, as the watchdog does
  // through current_host, so code holding it must not ask for engine_mutex.
  std::mutex settings_mutex;
  Timings timings;
  helper::event::Emitter app;  // APP
  std::function<std::shared_ptr<audio::Host>()> factory;
  std::shared_ptr<audio::Host> host;
  std::chrono::steady_clock::time_point host_made;
};

// The ALSA host stands in while no server answers; the server is asked
// again after this long, or at every watchdog try.
constexpr auto server_retry = std::chrono::seconds(5);

std::shared_ptr<audio::Host> current_host(bool ask_server);

State& state() {
  // Never deleted, so no destructor runs at exit: an engine still open then is not stopped unless
  // close() was called.
  static State* s = new State;
  return *s;
}

bool same(const audio::StreamConfig& a, const audio::StreamConfig& b) {
  return a.channels == b.channels && a.rate == b.rate && a.buffer_frames == b.buffer_frames;
}

std::string kind_name(audio::StreamErrorKind kind) {
  switch (kind) {
    case audio::StreamErrorKind::Underrun: return "Underrun";
    case audio::StreamErrorKind::Rerouted: return "Rerouted";
    case audio::StreamErrorKind::Invalidated: break;
  }
  return "Invalidated";
}

void watchdog(std::string name, audio::StreamConfig config, std::uint64_t generation);

std::expected<Engine, AudioOutputError> open_engine(std::shared_ptr<audio::Host> host, const audio::OutputDevice& device,
                                                    const audio::StreamConfig& config, const std::string& name,
                                                    std::shared_ptr<SourceSlot> slot) {
  // Drawn before the stream exists because the error callback captures it. A failed opening uses
  // up its number too, which is harmless since numbers are only compared for equality.
  const std::uint64_t generation = state().next_generation.fetch_add(1);
  auto invalid = std::make_shared<std::atomic<bool>>(false);
  auto errors = std::make_shared<std::atomic<std::uint64_t>>(0);

  audio::DataCallback data = [slot,
                              channels = std::max<std::uint16_t>(config.channels, 1)](std::span<float> out) {
    // Rendering happens under the slot's lock, so once detach has taken the closure out, no
    // callback is still running it.
    std::unique_lock lock(slot->mutex, std::try_to_lock);
    if (lock.owns_lock() && slot->render) {
      (*slot->render)(out);
      slot->idle_frames.store(0, std::memory_order_relaxed);
      return;
    }
    std::fill(out.begin(), out.end(), 0.0f);
    // Silence written because the slot was busy is not counted, as a source may be attached. 960
    // stereo samples count as 480 frames.
    if (lock.owns_lock()) slot->idle_frames.fetch_add(out.size() / channels, std::memory_order_relaxed);
  };
  audio::ErrorCallback error = [name, config, generation, errors, invalid](const audio::StreamError& e) {
    // The exchange lets only the first invalidation of a stream start a watchdog, however often it
    // is reported. The work needs its own thread because it sleeps between tries and replaces the
    // very stream that is reporting.
    if (e.kind == audio::StreamErrorKind::Invalidated && !invalid->exchange(true)) {
      std::thread(watchdog, name, config, generation).detach();
    }
    if (e.kind == audio::StreamErrorKind::Underrun) state().underruns.fetch_add(1, std::memory_order_relaxed);
    // Counted per stream from 0, so the numbering in the log starts again at #1 after a reopening.
    const std::uint64_t n = errors->fetch_add(1);
    if (error_line_logged(n))
      log::error("❌ Erreur audio (#{}): {}({})", n + 1, kind_name(e.kind), platform::json::debug_quoted(e.message));
  };

  auto stream = host->build_output_stream(device, config, std::move(data), std::move(error));
  if (!stream)
    return std::unexpected(AudioOutputError(AudioOutputError::Kind::BuildFailed, "build_output_stream: " + stream.error()));
  if (auto played = (*stream)->play(); !played)
    return std::unexpected(AudioOutputError(AudioOutputError::Kind::StartFailed, "stream.play: " + played.error()));
  return Engine{std::move(host), std::move(*stream), name, config, std::move(slot), std::move(invalid), generation};
}

// Stops the closure of a playback that can no longer sound, so that its play
// thread ends.
void stop_attached(std::uint64_t generation) {
  // Only asks the closure to stop; it stays in the slot until detach or the end of the engine
  // removes it. A changed generation means another stream has taken over, and that one is left
  // alone.
  auto& s = state();
  std::lock_guard lock(s.engine_mutex);
  if (!s.engine || s.engine->generation != generation) return;
  std::lock_guard slot(s.engine->slot->mutex);
  if (s.engine->slot->render) s.engine->slot->render->request_stop();
}

void watchdog(std::string name, audio::StreamConfig config, std::uint64_t generation) {
  auto& s = state();
  // Copied once, so set_timings does not affect a watchdog already running. With the defaults it
  // gives up after about 15 s of waiting and accepts the default output from about 5.5 s.
  const Timings t = timings();
  for (int attempt = 1; attempt <= t.tries; ++attempt) {
    std::this_thread::sleep_for(t.retry);
    std::optional<std::string> lost_to;
    {
      std::unique_lock lock(s.engine_mutex);
      // The engine was closed or replaced during the sleep, so this thread has nothing left to
      // repair.
      if (!s.engine || s.engine->generation != generation) return;
      bool playing = false;
      {
        std::lock_guard slot(s.engine->slot->mutex);
        playing = s.engine->slot->render.has_value();
      }
      if (!playing) {
        std::optional<Engine> dropped = std::move(s.engine);
        // Moving from an optional leaves it engaged, so it must be reset to read as empty.
        // `dropped` is declared after the lock and is therefore destroyed before the lock is
        // released.
        s.engine.reset();
        return;  // dropped under ENGINE: its stream stops before anyone opens another
      }
      // engine_mutex stays held while the host is asked and the stream reopened, so attach,
      // detach, close and snapshot wait for the try to end.
      auto current = current_host(true);
      std::optional<audio::OutputDevice> device = device_lookup::find(*current, name);
      std::string used = name;
      if (!device && attempt >= t.default_from) {
        auto fallback = current->default_output_device();
        if (auto description = fallback.description()) {
          device = std::move(fallback);
          used = device_lookup::label(*description);
        }
      }
      if (device) {
        // Opened under `used`, which the new error callback captures: if the fallback is lost
        // later, its watchdog looks for the fallback and not for the first device.
        auto opened = open_engine(current, *device, config, used, s.engine->slot);
        if (opened) {
          Engine& engine = *s.engine;
          std::swap(engine.stream, opened->stream);  // the old stream goes with `opened`, after the new one runs
          engine.host = std::move(opened->host);
          engine.invalid = std::move(opened->invalid);
          // From here this thread's own number is stale; losing the new stream starts a new
          // watchdog with the new number.
          engine.generation = opened->generation;
          if (used == name) {
            log::warn("🔁 Sortie partagée rouverte après invalidation ({}, essai {})", name, attempt);
            return;
          }
          // attach compares this name, so a request for the lost device no longer matches and
          // opens its own stream.
          engine.device_name = used;
          log::warn("🔁 Sortie '{}' perdue : lecture sur la sortie système '{}'", name, used);
          lost_to = used;
        } else {
          log::debug("Réouverture de la sortie, essai {} : {}", attempt, opened.error().debug());
        }
      }
    }
    // Sent after engine_mutex is released, so the event's delivery holds up no attach or detach.
    if (lost_to) {
      notify(name, lost_to);
      return;
    }
  }
  // The engine stays in place marked invalid, which makes the next attach open a new stream.
  log::error("❌ Sortie '{}' perdue, aucune sortie de relais : lecture arrêtée", name);
  notify(name, std::nullopt);
  stop_attached(generation);
}

void idle_release(std::uint64_t id) {
  auto& s = state();
  std::this_thread::sleep_for(timings().idle);
  {
    std::lock_guard lock(s.engine_mutex);
    if (s.engine) {
      bool playing = false;
      {
        std::lock_guard slot(s.engine->slot->mutex);
        playing = s.engine->slot->render.has_value();
      }
      // attach draws its id before it waits for engine_mutex, so this also spares the stream for
      // an attach still waiting. After detach(7) the counter must still be 8; a 9 means a newer
      // source came, whose own detach will schedule the next check.
      if (!playing && s.next_id.load() == id + 1) {
        s.engine.reset();
        log::debug("⏹  Sortie partagée rendue après inactivité");
      }
    }
  }
  // Counted whether or not the stream was released.
  s.idle_checks.fetch_add(1);
}

}  // namespace

void set_timings(const Timings& t) {
  std::lock_guard lock(state().settings_mutex);
  state().timings = t;
}

Timings timings() {
  std::lock_guard lock(state().settings_mutex);
  return state().timings;
}

namespace {

std::shared_ptr<audio::Host> current_host(bool ask_server) {
  auto& s = state();
  // Held while a host is made, so timings(), set_app and notify wait too. The factory must not
  // call back into functions that take this lock, as the mutex is not recursive.
  std::lock_guard lock(s.settings_mutex);
  const auto now = std::chrono::steady_clock::now();
  // An ALSA host made at 0 s is returned again at 3 s and replaced at 6 s. The new one restarts
  // the delay even if it is ALSA again.
  const bool stand_in = s.host && s.host->kind() == audio::HostKind::Alsa &&
                        (ask_server || now - s.host_made >= server_retry);
  if (!s.host || stand_in || !s.host->connected()) {
    s.host = s.factory ? s.factory() : std::shared_ptr<audio::Host>(audio::default_host());
    s.host_made = now;
  }
  return s.host;
}

}  // namespace

std::shared_ptr<audio::Host> host() {
  return current_host(false);
}

void set_host_factory(std::function<std::shared_ptr<audio::Host>()> factory) {
  auto& s = state();
  std::lock_guard lock(s.settings_mutex);
  s.factory = std::move(factory);
  // Forgets the cached host so that the next request uses the new factory; an open engine keeps
  // its own reference to the old one.
  s.host.reset();
}

void set_app(helper::event::Emitter emit) {
  auto& s = state();
  std::lock_guard lock(s.settings_mutex);
  // The first emitter stays; later calls change nothing.
  if (!s.app) s.app = std::move(emit);
}

std::expected<std::uint64_t, AudioOutputError> attach(std::shared_ptr<audio::Host> on, const audio::OutputDevice& device,
                                                      const audio::StreamConfig& config, const std::string& name,
                                                      RenderClosure render) {
  auto& s = state();
  const std::uint64_t id = s.next_id.fetch_add(1);
  std::optional<RenderClosure> previous;
  {
    std::lock_guard lock(s.engine_mutex);
    // A stream marked invalid is not reused even when name and configuration match, although its
    // watchdog may still be trying to reopen it.
    if (s.engine && s.engine->device_name == name && same(s.engine->configuration, config) && !s.engine->invalid->load()) {
      {
        std::lock_guard slot(s.engine->slot->mutex);
        s.engine->slot->id = id;
        // The replaced source's later detach finds another id in the slot and does nothing.
        previous = std::exchange(s.engine->slot->render, std::move(render));
      }
      // The silence queued since the last source left gives way: the new
      // source starts now, after what the last one still has queued.
      s.engine->stream->restart(
          [slot = s.engine->slot] { return slot->idle_frames.load(std::memory_order_relaxed); });
      log::debug("▶️  Sortie partagée réutilisée ({})", name);
    } else {
      // The old stream ends before the new one is opened. If opening then fails, no engine is left
      // and the caller gets the error.
      s.engine.reset();
      auto slot = std::make_shared<SourceSlot>();
      slot->id = id;
      // Filled before the stream starts, so its first callback can already render.
      slot->render.emplace(std::move(render));
      auto opened = open_engine(std::move(on), device, config, name, std::move(slot));
      if (!opened) return std::unexpected(opened.error());
      s.engine = std::move(*opened);
      log::debug("▶️  Sortie partagée ouverte ({})", name);
    }
  }
  return id;  // the previous closure is dropped here, outside both locks
}

void detach(std::uint64_t id) {
  auto& s = state();
  std::optional<RenderClosure> taken;
  {
    std::lock_guard lock(s.engine_mutex);
    if (!s.engine) return;
    std::lock_guard slot(s.engine->slot->mutex);
    // A source that was replaced or already detached returns here and schedules no idle release.
    if (!s.engine->slot->render || s.engine->slot->id != id) return;
    taken = std::move(s.engine->slot->render);
    // The moved-from optional still holds a value; without this reset the callback would go on
    // rendering through an emptied closure.
    s.engine->slot->render.reset();
  }
  // Destroyed after both locks are released, so its clean-up delays neither the callback nor
  // another attach.
  taken.reset();
  std::thread(idle_release, id).detach();
}

void close() {
  auto& s = state();
  bool had = false;
  {
    std::lock_guard lock(s.engine_mutex);
    had = s.engine.has_value();
    // Destroys the stream under engine_mutex; a watchdog that wakes afterwards finds no engine and
    // ends.
    s.engine.reset();
  }
  if (had) log::debug("⏹  Sortie partagée fermée");
}

void notify(const std::string& device, const std::optional<std::string>& fallback) {
  helper::event::Emitter app;
  {
    std::lock_guard lock(state().settings_mutex);
    // Copied so that the event is sent without holding settings_mutex.
    app = state().app;
  }
  if (!app) return;
  platform::json::Json payload{{"device", device}, {"fallback", nullptr}};
  if (fallback) payload["fallback"] = *fallback;
  auto text = platform::json::dump(payload);
  if (!text) return;
  helper::event::send_event(app, "audio-output-lost", std::move(*text));
}

std::optional<Snapshot> snapshot() {
  auto& s = state();
  std::lock_guard lock(s.engine_mutex);
  if (!s.engine) return std::nullopt;
  // Both locks are held together, so the fields describe one and the same engine and slot.
  std::lock_guard slot(s.engine->slot->mutex);
  return Snapshot{s.engine->generation, s.engine->device_name, s.engine->invalid->load(),
                  s.engine->slot->render.has_value()};
}

std::uint64_t idle_checks() {
  return state().idle_checks.load();
}

std::uint64_t underruns() {
  // Relaxed is enough for a plain tally that orders no other data; it runs on across reopened
  // streams.
  return state().underruns.load(std::memory_order_relaxed);
}

}  // namespace kal::core::audio_output::shared_engine
