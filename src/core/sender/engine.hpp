#pragma once
// The engine thread "kalvestra-airplay": pulls 352 frames at a time from the
// current track, keeps the receiver about 100 ms ahead of the clock,
// anchors with sync packets, flushes on pause, seek and stop, keeps the
// session alive, tracks what the listener has heard (LAG_FRAMES), sends the
// now-playing messages and closes the session when stopped, idle or lost.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sender/airplay_track.hpp"
#include "core/sender/connection.hpp"
#include "core/sender/now_playing.hpp"
#include "helper/event/emitter.hpp"

namespace kal::core::sender {

// The application's event emitter, set once at start.
struct AppSlot {
  std::mutex mutex;
  helper::event::Emitter value;
  bool set(helper::event::Emitter given);  // a second set keeps the first
  helper::event::Emitter get();
};
AppSlot& APP();

// The clock the next sessions use (tests put a fast one); none restores the
// system clock.
void set_engine_clock(std::shared_ptr<const EngineClock> clock);
std::shared_ptr<const EngineClock> engine_clock();

struct Streamer {
  Streamer(Connection connection, const AirplayDevice& device, std::shared_ptr<EngineShared> shared);

  // One audio packet of float_buffer.
  void send_samples();
  // Sync each second, keep-alive each 10 s; the remembered RTSP failure.
  Result<void> periodic(EngineClock::TimePoint now);
  // The metadata messages due at the heard RTP time.
  void metadata_step(std::uint64_t heard_rtp);

  std::optional<NowPlaying> metadata;
  Connection connection;
  std::string device_name;
  std::deque<std::pair<std::uint64_t, std::uint64_t>> sent;  // (RTP time at the end, frames played)
  std::uint64_t heard_position = 0;
  std::array<float, packets::samples_per_packet> float_buffer{};
  std::array<std::int16_t, packets::samples_per_packet> sample_buffer{};
  std::vector<std::uint8_t> packet_buffer;
  EngineClock::TimePoint last_sync, last_keepalive, anchor_time;
  std::uint64_t anchor_rtp = 0;
  std::uint64_t metadata_due = 0;
  int metadata_state = 2;
  std::shared_ptr<EngineShared> shared;
  std::uint64_t track_start = 0;
  std::uint64_t track_id = 0;
  std::uint64_t silence_frames = 0;
  bool metadata_text, metadata_artwork, metadata_progress;
  bool flushed = true;
  bool first_packet = true;
};

// The engine thread's body.
void run_engine(std::unique_ptr<Streamer> streamer);

// Installs the sender: attach, discovery, drop_engine and now_playing.
void install();

}  // namespace kal::core::sender
