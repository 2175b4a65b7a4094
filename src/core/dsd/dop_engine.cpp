/*
 * Plays successive DSD tracks through one engine that stays open between them. play_track() reuses
 * or builds it, then starts a decode thread that reads, encodes and pushes words into the ring
 * while the render thread empties it. The threads meet in the ring and in shared cells: stop and
 * flush flags, counters, end marks. end_track() joins the decoder but keeps the renderer going,
 * and a detached watchdog closes the engine unless the generation has moved on. play_track(),
 * end_track(), teardown_engine() and the watchdog take ENGINE.mutex before touching the engine.
 */
#include "core/dsd/dop_engine.hpp"

#include <fmt/core.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/dsd/dop_encoder.hpp"
#include "core/dsd/dop_render.hpp"
#include "platform/log/log.hpp"

namespace kal::core::dsd::dop_engine {

using ::kal::fail;

// Allocated and never freed, so a detached watchdog that wakes while the process exits still finds
// a live mutex.
EngineSlot& ENGINE = *new EngineSlot;

namespace {

using audio_output::make_cell;
using audio_player::PlaybackSession;
using Clock = std::chrono::steady_clock;

// The OS keeps 15 bytes of a thread's name; logs keep the whole of it.
void name_this_thread(std::string_view name) {
  // pthread_setname_np refuses a longer name instead of cutting it. The 15th character is the
  // first that differs between these threads (r, d or w), so a longer common prefix would make
  // them look alike to the OS.
  const std::string os_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), os_name.c_str());
}

// What one decode thread works with.
struct DecodeJob {
  std::unique_ptr<DsdContainerReader> reader;
  std::shared_ptr<DopProducer> producer;
  Cell<bool> decode_stop;
  std::shared_ptr<PlaybackSession> session;  // seek slot and duration
  Cell<std::uint64_t> frames_played;
  Cell<bool> flush_seek;
  Cell<bool> track_finished;
  Cell<std::uint64_t> words_fed;
  std::uint32_t carrier_rate = 0;
  std::chrono::milliseconds flush_wait{0};
  std::shared_ptr<ErrorSlot> render_failure;  // no flush is taken once it is set
};

// A requested time within the track: NaN and negatives give 0, past the end the end.
double seek_target(double requested, double duration) {
  // NaN needs its own test because std::clamp would hand it back. The inner max keeps the upper
  // bound from falling below the lower one, which clamp requires. In a track of 300 s, 500 gives
  // 300 and -5 gives 0.
  if (std::isnan(requested)) return 0.0;
  return std::clamp(requested, 0.0, std::max(duration, 0.0));
}

// Moves the reader, then has the renderer empty the ring. This thread is also the one that pushes,
// so while it waits here no word from the new position can be dropped with the old ones. When the
// seek fails, counter and ring stay as they are and decoding goes on.
void serve_seek(DecodeJob& job, double requested) {
  auto reached = job.reader->seek_to_seconds(seek_target(requested, job.session->duration()));
  if (!reached) return;
  job.frames_played->store(samples_at(*reached, job.carrier_rate));
  job.flush_seek->store(true);
  const auto start = Clock::now();
  while (job.flush_seek->load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Clock::now() - start > job.flush_wait || job.render_failure->is_set()) {
      job.flush_seek->store(false);
      break;
    }
  }
}

// Pushes whole frames until all went in, a stop or a new seek.
void push_words(DecodeJob& job, const std::vector<std::uint32_t>& words, std::size_t channels) {
  std::size_t pushed = 0;
  // On a pending seek the rest of `words` is given up, since it belongs to the old position.
  while (pushed < words.size() && !job.decode_stop->load() && !job.session->seek_pending()) {
    std::size_t n = 0;
    {
      std::lock_guard lock(job.producer->mutex);
      auto& writer = job.producer->writer;
      const std::size_t room = writer.free_space();
      // Rounded down to whole frames, so that channels cannot shift in the ring: with 2 channels
      // and room for 7 words, at most 6 go in.
      const std::size_t take = std::min(words.size() - pushed, room - room % channels);
      n = writer.push(std::span(words.data() + pushed, take));
      job.words_fed->fetch_add(n);
    }
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pushed += n;
  }
}

// At the end of the file the track counts as decoded, but the thread stays
// for seeks until it is stopped: the ring may still hold seconds of music.
// True when a seek came.
bool wait_at_end(DecodeJob& job) {
  job.track_finished->store(true);
  while (!job.decode_stop->load()) {
    if (job.session->seek_pending()) {
      // Taken back before the seek is served, so that whoever follows the handle sees the track as
      // running again.
      job.track_finished->store(false);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// One pass per container read, with a waiting seek served before any new read. A stop or a read
// error ends it; at the end of the file it goes on only if wait_at_end() saw a seek.
void run_decode(DecodeJob& job) {
  const std::size_t channels = std::max<std::size_t>(job.reader->channel_count(), 1);
  while (!job.decode_stop->load()) {
    if (auto requested = job.session->take_seek()) {
      serve_seek(job, *requested);
      continue;
    }
    auto blocks = job.reader->read_next_blocks();
    if (!blocks) {
      log::error("DoP décodage: {}", blocks.error().debug());
      return;
    }
    if (!*blocks) {
      if (!wait_at_end(job)) return;
      continue;
    }
    const auto words = dop_encoder::encode_blocks(**blocks, job.reader->channel_count());
    if (!words.empty()) push_words(job, words, channels);
  }
}

}  // namespace

DopRenderCtl DopRenderCtl::create(Cell<bool> paused) {
  // The values follow the declaration order of DopRenderCtl. Neighbours share a type, so swapping
  // two of them, such as flush_seek and flush_track, would still compile.
  return DopRenderCtl{std::move(paused),
                      make_cell(false),
                      make_cell<std::uint64_t>(0),
                      make_cell<std::uint64_t>(0),
                      make_cell(false),
                      make_cell(false),
                      make_cell(false),
                      make_cell(false),
                      std::make_shared<ErrorSlot>()};
}

std::size_t ring_capacity(std::uint32_t carrier_rate, std::uint16_t channels) noexcept {
  // 176,400 Hz with 2 channels gives 4 × 176,400 × 2 = 1,411,200 words; 8,000 Hz would give
  // 64,000, so the floor applies.
  return std::max<std::size_t>(std::size_t{4} * carrier_rate * channels, 65'536);
}

// How the render thread ended, for the start wait.
struct DopEngine::RenderEnd {
  // Shared with the render thread, which may be detached and outlive the engine. `error` needs no
  // lock because it is read only after `ended` was seen true.
  std::atomic<bool> ended{false};
  std::optional<std::string> error;  // set before `ended`
};

Result<DopEngine> DopEngine::create(std::string device, CibleDop target, Cell<bool> paused,
                                    std::uint32_t carrier_rate, std::uint16_t channels, const DopTimings& timings) {
  auto ends = audio_output::SampleRing<std::uint32_t>::create(ring_capacity(carrier_rate, channels));
  DopEngine engine;
  engine.device_ = std::move(device);
  engine.producer_ = std::make_shared<DopProducer>();
  engine.producer_->writer = std::move(ends.writer);
  engine.ctl_ = DopRenderCtl::create(std::move(paused));
  engine.render_end_ = std::make_shared<RenderEnd>();
  engine.carrier_rate_ = carrier_rate;
  engine.channels_ = channels;
  engine.timings_ = timings;
  try {
    engine.render_thread_ = std::thread([hw_id = std::move(target.hw_id), reservation = std::move(target.reservation),
                                         ring = std::move(ends.reader), ctl = engine.ctl_, end = engine.render_end_,
                                         carrier_rate, channels, timings]() mutable {
      name_this_thread("kalvestra-dop-render");
      try {
        auto result = dop_alsa::run_alsa_dop_render(std::move(hw_id), std::move(reservation), std::move(ring),
                                                    std::move(ctl), carrier_rate, channels, timings);
        if (!result) end->error = std::move(result.error());
      } catch (...) {
      }
      // Set after an exception too, so that the waits in create(), drain_ring() and flush_track()
      // end early once the thread is done.
      end->ended.store(true);
    });
  } catch (const std::system_error& e) {
    return fail(fmt::format("spawn render DoP: {}", e.what()));
  }

  const auto start = Clock::now();
  // The renderer's busy retries plus the margin: by default 100 ms × 60 + 30 s = 36 s.
  const auto deadline = timings.busy_sleep * std::max(timings.busy_attempts, 0) + timings.start_wait;
  for (;;) {
    // Tested before `ended`: a renderer that opened the device and failed right after still counts
    // as started, and its error is then in ctl_.failure.
    if (engine.ctl_.opened->load()) break;
    if (engine.render_end_->ended.load()) {
      engine.render_thread_.join();
      auto error = engine.render_end_->error;
      return fail(error ? std::move(*error) : std::string("render DoP terminé avant start"));
    }
    if (Clock::now() - start > deadline) {
      // Once detached the thread is no longer joinable, so the destructor of `engine` does not
      // block in stop(). The raised flag makes the thread leave its loop if the device opens
      // later.
      engine.ctl_.stop->store(true);
      engine.render_thread_.detach();
      return fail("timeout ouverture stream DoP");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // These cells exist only from here on, so stop_decoder() has to allow for a null decode_stop_.
  engine.decode_stop_ = make_cell(false);
  engine.track_finished_ = make_cell(true);
  engine.words_fed_ = make_cell<std::uint64_t>(0);
  engine.generation_ = make_cell<std::uint64_t>(0);
  return engine;
}

DopEngine::~DopEngine() {
  // A moved-from engine has no joinable thread and does nothing here; stop() would reach through
  // its emptied pointers.
  if (render_thread_.joinable() || decode_thread_.joinable()) stop();
}

bool DopEngine::matches(const std::string& device, std::uint32_t carrier_rate, std::uint16_t channels) const {
  return carrier_rate_ == carrier_rate && channels_ == channels && device_ == device;
}

void DopEngine::stop_decoder() {
  if (decode_stop_) decode_stop_->store(true);
  if (decode_thread_.joinable()) decode_thread_.join();
}

bool DopEngine::drain_ring() {
  const auto start = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(producer_->mutex);
      auto& writer = producer_->writer;
      // An empty ring means that the renderer took the words, not that the device has played them.
      // A paused renderer takes none, so the wait then runs to its limit.
      if (writer.free_space() == writer.capacity()) return true;
    }
    if (render_end_->ended.load() || Clock::now() - start > timings_.drain_wait) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void DopEngine::flush_track() {
  ctl_.flush_track->store(true);
  const auto start = Clock::now();
  while (ctl_.flush_track->load() && !render_end_->ended.load() && Clock::now() - start < timings_.track_pause)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Result<DopTrackHandle> DopEngine::begin_track(std::unique_ptr<DsdContainerReader> reader,
                                              std::shared_ptr<PlaybackSession> session) {
  stop_decoder();
  // A track that ended by itself plays out what it left; anything else is
  // dropped. Once the renderer has taken the flush, the frames of the
  // previous track are all counted and the count can start again.
  if (drain_next_) (void)drain_ring();
  drain_next_ = false;
  flush_track();
  ctl_.frames_played->store(0);
  ctl_.flush_seek->store(false);
  // Fresh cells, so that a handle of the previous track keeps its own finished mark.
  decode_stop_ = make_cell(false);
  track_finished_ = make_cell(false);
  // Makes watchdogs armed after earlier tracks stale. A seek left in the session is then
  // discarded, so that it does not move the new track.
  generation_->fetch_add(1);
  (void)session->take_seek();

  auto job = std::make_shared<DecodeJob>(DecodeJob{
      std::move(reader), producer_, decode_stop_, std::move(session), ctl_.frames_played, ctl_.flush_seek,
      track_finished_, words_fed_, carrier_rate_, timings_.flush_wait, ctl_.failure});
  try {
    decode_thread_ = std::thread([job] {
      name_this_thread("kalvestra-dop-decode");
      try {
        run_decode(*job);
      } catch (...) {
      }
      // Reached after a stop, a read error or an exception alike, so that nobody waits on a
      // decoder that has ended.
      job->track_finished->store(true);
      log::debug("🧵 [DoP] Décodeur de piste terminé");
      job->reader.reset();
    });
  } catch (const std::system_error& e) {
    track_finished_->store(true);
    return fail(fmt::format("spawn decode DoP: {}", e.what()));
  }
  return DopTrackHandle{ctl_.frames_played, track_finished_, ctl_.warmed_up,
                        ctl_.failure,       words_fed_,      ctl_.words_done};
}

void DopEngine::stop() {
  // The decoder goes first so that nothing refills the ring, and the drain comes before the stop
  // flag because only a running renderer can empty it.
  stop_decoder();
  // The end of a track that ended by itself is still heard.
  if (drain_next_ && render_thread_.joinable()) (void)drain_ring();
  drain_next_ = false;
  if (render_thread_.joinable()) {
    ctl_.stop->store(true);
    render_thread_.join();
  }
  log::info("⏹  Moteur DoP arrêté (stream fermé)");
  producer_.reset();
}

void DopEngine::abandon() {
  stop_decoder();
  drain_next_ = false;
  if (render_thread_.joinable()) {
    ctl_.stop->store(true);
    // The thread owns its device, reservation and copies of the control cells, so the engine can
    // go away while a write is still blocked.
    render_thread_.detach();
  }
  log::warn("⏹  Moteur DoP abandonné (le stream se fermera à la fin de son écriture)");
  producer_.reset();
}

namespace {

// Closes the engine if no track has begun on it since generation `g`. The
// generation cell tells engines apart: a later engine counts from 0 again.
void watchdog(Cell<std::uint64_t> generation, std::uint64_t g, std::chrono::milliseconds wait) {
  name_this_thread("kalvestra-dop-watchdog");
  std::this_thread::sleep_for(wait);
  // Held through the close, so that a play_track() arriving meanwhile waits for the device to be
  // released instead of finding it busy.
  std::lock_guard lock(ENGINE.mutex);
  auto& engine = ENGINE.engine;
  // A watchdog armed at g = 3 returns here if a new track has moved the count to 4.
  if (!engine || engine->generation() != generation || generation->load() != g) return;
  std::optional<DopEngine> closing = std::move(engine);
  // A moved-from optional still holds a value, so the slot is empty only after this reset.
  engine.reset();
  log::info("💤 Moteur DoP inactif 5 s → fermeture (DAC libéré)");
  closing->stop();
}

struct Watch {
  Cell<std::uint64_t> generation;
  std::uint64_t g = 0;
  std::chrono::milliseconds wait{0};
};

Watch watch_of(const DopEngine& engine) {
  return Watch{engine.generation(), engine.generation()->load(), engine.timings().watchdog};
}

// Starts a detached watchdog; when it cannot start the engine stays open
// until it is replaced or torn down.
void arm_watchdog(Watch watch) {
  try {
    std::thread(watchdog, std::move(watch.generation), watch.g, watch.wait).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

Result<PlayedTrack> play_track(const std::string& device, CibleDop target, Cell<bool> paused,
                               std::uint32_t carrier_rate, std::uint16_t channels,
                               std::unique_ptr<DsdContainerReader> reader, std::shared_ptr<PlaybackSession> session,
                               const DopTimings& timings) {
  std::lock_guard lock(ENGINE.mutex);
  auto& engine = ENGINE.engine;
  bool created = false;
  if (engine && engine->matches(device, carrier_rate, channels)) {
    target = {};
    paused = {};
  } else {
    // Stopped before the new engine is made, since the same device could not be opened while the
    // old one holds it.
    if (engine) {
      std::optional<DopEngine> old = std::move(engine);
      engine.reset();
      old->stop();
    }
    auto made = DopEngine::create(device, std::move(target), std::move(paused), carrier_rate, channels, timings);
    if (!made) return fail(std::move(made.error()));
    engine.emplace(std::move(*made));
    created = true;
  }
  auto handle = engine->begin_track(std::move(reader), std::move(session));
  if (!handle) {
    // begin_track() raised the generation before it failed, so a watchdog armed earlier no longer
    // closes this engine.
    arm_watchdog(watch_of(*engine));
    return fail(std::move(handle.error()));
  }
  return PlayedTrack{std::move(*handle), created};
}

void end_track(bool user_stopped) {
  std::unique_lock lock(ENGINE.mutex);
  auto& engine = ENGINE.engine;
  if (!engine) return;
  // Raised before the join, so that the renderer can drop the music while the decoder is still
  // ending.
  if (user_stopped) engine->ctl_.flush_track->store(true);
  engine->stop_decoder();
  engine->drain_next_ = !user_stopped;
  // Copied under the mutex; once it is released, `engine` may be closed or replaced by another
  // thread.
  Watch watch = watch_of(*engine);
  lock.unlock();
  arm_watchdog(std::move(watch));
}

void teardown_engine() {
  std::lock_guard lock(ENGINE.mutex);
  if (!ENGINE.engine) return;
  // A watchdog still asleep will find the slot empty or another generation cell, and return.
  std::optional<DopEngine> closing = std::move(ENGINE.engine);
  ENGINE.engine.reset();
  closing->stop();
}

}  // namespace kal::core::dsd::dop_engine
