#pragma once
// The persistent DoP engine: one exclusive ALSA device kept open from DSD
// track to DSD track, fed an unbroken DoP stream by its render thread, with
// one decode thread per track filling the ring between them. At most one
// engine lives in the process, in ENGINE. It closes when another kind of
// playback starts (teardown_engine), when a track needs another carrier
// rate, channel count or device, or when no track has begun for a while
// after the last one ended (the watchdog).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "core/audio_player/playback_session.hpp"
#include "core/dsd/dsd_container.hpp"
#include "platform/result.hpp"

namespace kal::core::dsd::dop_engine {

using audio_output::Cell;

// The waits of the engine, its renderer and its track decoder. Tests shorten them.
struct DopTimings {
  // A busy device is tried this many times, this far apart, before giving up.
  int busy_attempts = 60;
  std::chrono::milliseconds busy_sleep{100};
  // How long a new engine waits for its device to open beyond the busy
  // budget above: the render thread always answers (opened or failed), so
  // this only backs up a thread that hangs.
  std::chrono::milliseconds start_wait{30000};
  // At a track change the renderer is waited for until it has taken the
  // flush: about one block, longer while a device starts (a sound server may
  // hold the first writes for a second or two); at most this long.
  std::chrono::milliseconds track_pause{3000};
  // How long the decoder waits for the renderer to take a seek's flush (it
  // stops waiting at once when the renderer has failed); past it the decoder
  // clears the flag itself and what the ring held before the seek plays.
  std::chrono::milliseconds flush_wait{3000};
  // How long an engine stays open after its last track ended.
  std::chrono::milliseconds watchdog{5000};
  // How long a track that ended by itself may take to finish playing what it
  // left in the ring before the next track (or the engine's stop) drops it.
  std::chrono::milliseconds drain_wait{500};
  // How long the device may take nothing while music waits for it (not
  // paused, the warm-up over) before the track fails. A loaded machine or a
  // device that holds its writes for a while only delays the end.
  std::chrono::milliseconds stall_limit{30000};
  // Silence sent once per device opening before any music, in seconds.
  double warm_up_seconds = 2.5;
};

// An error text set once by a thread and read by others.
class ErrorSlot {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    if (text_) return;
    text_ = std::move(text);
    set_.store(true);
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Without the lock.
  bool is_set() const noexcept { return set_.load(); }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::atomic<bool> set_{false};
};

// Shared by the engine, the render thread and the playback thread.
struct DopRenderCtl {
  Cell<bool> paused;                  // the player's own flag: silence, ring untouched
  Cell<bool> stop;                    // leave the render loop after the current block
  Cell<std::uint64_t> frames_played;  // music frames written for the current track
  // Ring words written to the device or dropped by a flush, over the engine's
  // life: once it reaches the words the decoders pushed, nothing is left to write.
  Cell<std::uint64_t> words_done;
  Cell<bool> flush_seek;              // raised by the decoder after a seek
  Cell<bool> flush_track;             // raised by the engine at a track change or a user stop
  Cell<bool> warmed_up;               // set once the warm-up silence is over
  Cell<bool> opened;                  // device open, configured, prepared, pre-roll written
  // The renderer's error when it ended after `opened`: the ring is no longer
  // read and the track can end with this text.
  std::shared_ptr<ErrorSlot> failure;

  // `paused` as given, everything else fresh and clear.
  static DopRenderCtl create(Cell<bool> paused);
};

// The device a new engine opens. The reservation is whatever keeps the card
// reserved for the program (none: the card is tried as it is); the render
// thread holds it for its whole life and drops it when it ends.
struct CibleDop {
  std::string hw_id;
  std::shared_ptr<void> reservation;
};

// What the playback thread follows of one track.
struct DopTrackHandle {
  Cell<std::uint64_t> frames_played;
  Cell<bool> track_finished;
  Cell<bool> warmed_up;
  std::shared_ptr<ErrorSlot> render_failure;
  // Ring words pushed by the decoders, and taken by the renderer (DopRenderCtl::words_done).
  Cell<std::uint64_t> words_fed;
  Cell<std::uint64_t> words_done;
};

// The ring's writing end, kept by the engine and lent to each track's decode thread.
struct DopProducer {
  std::mutex mutex;
  audio_output::RingWriter<std::uint32_t> writer;
};

class DopEngine {
 public:
  // Opens the device on a new render thread and waits up to the start wait
  // for it to be open. Fails with "spawn render DoP: {}", the render
  // thread's own error ("ouverture {}: {}", a parameter failure, ...),
  // "render DoP terminé avant start" or "timeout ouverture stream DoP" (the
  // render thread is then left to close the device by itself). Blocking.
  static Result<DopEngine> create(std::string device, CibleDop target, Cell<bool> paused,
                                  std::uint32_t carrier_rate, std::uint16_t channels,
                                  const DopTimings& timings);

  DopEngine(DopEngine&&) noexcept = default;
  DopEngine& operator=(DopEngine&&) = delete;
  DopEngine(const DopEngine&) = delete;
  // Stops an engine that was not stopped.
  ~DopEngine();

  // Stops the previous track's decoder, drops (or, when that track ended by
  // itself, first lets play out) what it left in the ring, and starts the
  // decode thread of `reader`, which serves the session's seeks. Fails with
  // "spawn decode DoP: {}" when the thread cannot be made; the engine stays
  // open, idle. Blocking (the join, the drain, the renderer's flush).
  Result<DopTrackHandle> begin_track(std::unique_ptr<DsdContainerReader> reader,
                                     std::shared_ptr<audio_player::PlaybackSession> session);

  // Closing silence, drain, device closed and card released. Blocking.
  void stop();
  // For a device that takes nothing: the decoder is stopped and joined, the
  // render thread told to stop and left to close the device and release the
  // card once its write returns. Blocking (the decoder's join only).
  void abandon();

  // Whether a track of this carrier rate, channel count and device key plays
  // on this engine as it is (the key compared byte for byte).
  bool matches(const std::string& device, std::uint32_t carrier_rate, std::uint16_t channels) const;

  const std::string& device() const noexcept { return device_; }
  std::uint32_t carrier_rate() const noexcept { return carrier_rate_; }
  std::uint16_t channels() const noexcept { return channels_; }
  const DopRenderCtl& ctl() const noexcept { return ctl_; }
  const Cell<std::uint64_t>& generation() const noexcept { return generation_; }
  const DopTimings& timings() const noexcept { return timings_; }

 private:
  friend void end_track(bool user_stopped);

  struct RenderEnd;
  DopEngine() = default;
  void stop_decoder();
  // Waits (up to the drain wait, and only while the renderer runs) until the
  // ring is empty; false if it is not.
  bool drain_ring();
  // Has the renderer drop what the ring holds and waits until it did.
  void flush_track();

  std::string device_;
  std::shared_ptr<DopProducer> producer_;
  DopRenderCtl ctl_;
  std::thread render_thread_;
  std::shared_ptr<RenderEnd> render_end_;
  Cell<bool> decode_stop_;
  std::thread decode_thread_;
  Cell<bool> track_finished_;
  Cell<std::uint64_t> words_fed_;
  Cell<std::uint64_t> generation_;
  std::uint32_t carrier_rate_ = 0;
  std::uint16_t channels_ = 0;
  DopTimings timings_;
  // The last track ended by itself: what it left in the ring is still to be heard.
  bool drain_next_ = false;
};

// The one engine of the process. Every engine operation holds `mutex` from
// start to end (waits and joins included); no other lock is taken under it
// except an engine's own producer mutex, which no holder of it waits on.
struct EngineSlot {
  std::mutex mutex;
  std::optional<DopEngine> engine;
};
extern EngineSlot& ENGINE;

// Words the ring holds at most: 4 s of frames, never fewer than 65,536.
std::size_t ring_capacity(std::uint32_t carrier_rate, std::uint16_t channels) noexcept;

struct PlayedTrack {
  DopTrackHandle handle;
  bool new_engine = false;
};

// Plays `reader` on the engine: the open one when it matches (the target
// and paused flag given are then dropped), else a new one after stopping
// any other. Fails with the engine's start error (ENGINE is then empty) or
// the decode thread's spawn error (the engine stays, with its watchdog
// armed). `timings` apply to a new engine. Blocking: up to the start wait
// and the track change.
Result<PlayedTrack> play_track(const std::string& device, CibleDop target, Cell<bool> paused,
                               std::uint32_t carrier_rate, std::uint16_t channels,
                               std::unique_ptr<DsdContainerReader> reader,
                               std::shared_ptr<audio_player::PlaybackSession> session,
                               const DopTimings& timings = {});

// Ends the current track: on a user stop what is left of it is dropped; the
// decoder is stopped and joined and the watchdog armed. Nothing without an
// engine. Blocking (the join).
void end_track(bool user_stopped);

// Stops the engine now, when there is one. Blocking; never fails.
void teardown_engine();

}  // namespace kal::core::dsd::dop_engine
