#include "core/sender/engine.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <fmt/format.h>

#include "core/sender/device.hpp"
#include "platform/json/append.hpp"
#include "platform/log/log.hpp"

namespace kal::core::sender {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t rate = 44100;
constexpr std::uint64_t ahead_frames = 4410;     // 100 ms held by the receiver
constexpr std::uint64_t idle_silence = 132300;   // 3 s of silence before a flush
constexpr auto idle_limit = 30s;

struct ClockSlot {
  std::mutex mutex;
  std::shared_ptr<const EngineClock> clock;
};
ClockSlot& clock_slot() {
  static ClockSlot* s = new ClockSlot;  // lives until the process ends
  return *s;
}

std::uint64_t frames_since(EngineClock::TimePoint instant, EngineClock::TimePoint now) {
  if (now <= instant) return 0;
  const auto ns = static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - instant).count());
  return static_cast<std::uint64_t>(ns * rate / 1'000'000'000u);
}

std::uint64_t sub0(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

enum class End { Stopped, Idle, Lost };
struct Outcome {
  End end;
  std::string error;
};

class Loop {
 public:
  explicit Loop(Streamer& s) : s_(s), shared_(*s.shared), clock_(*shared_.clock) {}

  // One turn; an outcome ends the session.
  std::optional<Outcome> turn();

 private:
  std::uint64_t due_rtp(EngineClock::TimePoint now) const {
    return s_.anchor_rtp + frames_since(s_.anchor_time, now);
  }
  std::uint64_t heard_rtp(EngineClock::TimePoint now) const { return sub0(due_rtp(now), s_.connection.latency); }
  void drop_heard(std::uint64_t heard) {
    while (!s_.sent.empty() && s_.sent.front().first <= heard) {
      s_.heard_position = s_.sent.front().second;
      s_.sent.pop_front();
    }
  }
  void anchor(EngineClock::TimePoint now) {
    s_.anchor_rtp = s_.connection.rtp_time;
    s_.anchor_time = now;
    s_.flushed = false;
    s_.first_packet = true;
    s_.silence_frames = 0;
    s_.connection.sync(s_.anchor_rtp, true);
    s_.last_sync = now;
  }
  std::optional<Outcome> periodic(EngineClock::TimePoint now) {
    if (auto r = s_.periodic(now); !r) return Outcome{End::Lost, r.error()};
    return std::nullopt;
  }
  std::optional<Outcome> flush() {
    if (auto r = s_.connection.flush(); !r) return Outcome{End::Lost, r.error()};
    s_.flushed = true;
    return std::nullopt;
  }
  std::optional<Outcome> paused(std::unique_lock<std::mutex>& current, Track& track, EngineClock::TimePoint now);
  std::optional<Outcome> idle(EngineClock::TimePoint now);

  Streamer& s_;
  EngineShared& shared_;
  const EngineClock& clock_;
};

std::optional<Outcome> Loop::turn() {
  const auto now = clock_.now();
  if (shared_.flush_requested.exchange(false) && !s_.flushed)
    if (auto lost = flush()) return lost;
  std::unique_lock current(shared_.current_mutex);
  if (!shared_.current) {
    current.unlock();
    return idle(now);
  }
  Track& track = *shared_.current;
  if (shared_.current_id != s_.track_id) {
    s_.track_id = shared_.current_id;
    s_.sent.clear();
    s_.heard_position = 0;
    s_.track_start = s_.connection.rtp_time;
  }
  {
    auto& slot = NOW_PLAYING();
    std::lock_guard lock(slot.mutex);
    if (slot.value) {
      s_.metadata = std::exchange(slot.value, std::nullopt);
      s_.metadata_due = s_.track_start;
      s_.metadata_state = 1;
    }
  }
  if (track.atomics.paused->load() || track.atomics.stop_requested->load()) return paused(current, track, now);

  const bool reposition = track.state.flush_requested->load();
  if (reposition && !s_.flushed) {
    if (auto lost = flush()) return lost;
    anchor(now);
  } else if (s_.flushed || due_rtp(now) > s_.connection.rtp_time + rate) {
    anchor(now);
  }
  if (s_.connection.rtp_time >= due_rtp(now) + ahead_frames) {
    current.unlock();
    if (auto lost = periodic(now)) return lost;
    clock_.sleep(4ms);
    return std::nullopt;
  }
  track.render(s_.float_buffer);
  const std::uint64_t f = track.atomics.frames_played->load();
  current.unlock();
  if (reposition) {
    s_.sent.clear();
    s_.heard_position = f;
  }
  const bool was_first = s_.first_packet;
  s_.send_samples();
  s_.sent.emplace_back(s_.connection.rtp_time, f);
  s_.track_start = sub0(s_.connection.rtp_time, f);
  if (reposition || was_first) {
    s_.metadata_due = s_.connection.rtp_time - packets::frames_per_packet;
    if (s_.metadata_state == 2) s_.metadata_state = 0;
  }
  const std::uint64_t heard = heard_rtp(now);
  drop_heard(heard);
  LAG_FRAMES.store(sub0(f, s_.heard_position));
  s_.metadata_step(heard);
  return periodic(now);
}

std::optional<Outcome> Loop::paused(std::unique_lock<std::mutex>& current, Track& track, EngineClock::TimePoint now) {
  if (!s_.flushed) {
    drop_heard(heard_rtp(now));
    const std::uint64_t h = s_.heard_position;
    if (auto lost = flush()) return lost;
    if (track.atomics.paused->load() && !track.atomics.stop_requested->load() && track.state.memory_mode->load()) {
      track.state.seek_target->store(static_cast<std::int64_t>(h));
      track.state.memory_cursor->store(static_cast<std::size_t>(2 * h));
      track.atomics.frames_played->store(h);
      track.state.flush_requested->store(true);
    }
    s_.sent.clear();
    s_.heard_position = track.atomics.frames_played->load();
    LAG_FRAMES.store(0);
  }
  current.unlock();
  if (auto lost = periodic(now)) return lost;
  clock_.sleep(10ms);
  return std::nullopt;
}

std::optional<Outcome> Loop::idle(EngineClock::TimePoint now) {
  LAG_FRAMES.store(0);
  EngineClock::TimePoint last;
  {
    std::lock_guard lock(shared_.last_active_mutex);
    last = shared_.last_active;
  }
  if (now > last && now - last > idle_limit) return Outcome{End::Idle, {}};
  if (!s_.flushed && s_.silence_frames >= idle_silence) {
    if (auto lost = flush()) return lost;
    clock_.sleep(20ms);
  } else if (s_.flushed) {
    clock_.sleep(20ms);
  } else if (s_.connection.rtp_time < due_rtp(now) + ahead_frames) {
    s_.float_buffer.fill(0.0f);
    s_.send_samples();
    s_.silence_frames += packets::frames_per_packet;
  } else {
    clock_.sleep(4ms);
  }
  return periodic(now);
}

}  // namespace

bool AppSlot::set(helper::event::Emitter given) {
  std::lock_guard lock(mutex);
  if (value) return false;
  value = std::move(given);
  return true;
}

helper::event::Emitter AppSlot::get() {
  std::lock_guard lock(mutex);
  return value;
}

AppSlot& APP() {
  static AppSlot* slot = new AppSlot;  // lives until the process ends
  return *slot;
}

void set_engine_clock(std::shared_ptr<const EngineClock> clock) {
  std::lock_guard lock(clock_slot().mutex);
  clock_slot().clock = std::move(clock);
}

std::shared_ptr<const EngineClock> engine_clock() {
  std::lock_guard lock(clock_slot().mutex);
  return clock_slot().clock ? clock_slot().clock : EngineClock::system();
}

Streamer::Streamer(Connection c, const AirplayDevice& device, std::shared_ptr<EngineShared> s)
    : connection(std::move(c)),
      device_name(device.name),
      shared(std::move(s)),
      metadata_text(device.metadata_text),
      metadata_artwork(device.metadata_artwork),
      metadata_progress(device.metadata_progress) {
  packet_buffer.reserve(1500);
  const auto now = shared->clock->now();
  last_sync = last_keepalive = anchor_time = now;
  anchor_rtp = track_start = connection.rtp_time;
}

void Streamer::send_samples() {
  packets::to_samples(float_buffer, sample_buffer);
  const auto header = packets::rtp_header(first_packet, connection.sequence, connection.rtp_time, connection.ssrc);
  first_packet = false;
  packet_buffer.assign(header.begin(), header.end());
  packets::alac_frame(sample_buffer, packet_buffer);
  std::span<std::uint8_t> frame(packet_buffer.data() + header.size(), packet_buffer.size() - header.size());
  if (connection.cipher && frame.size() >= 16 && !connection.cipher->encrypt_prefix(frame))
    log::warn("📡 AirPlay : chiffrement d'un paquet impossible");
  if (::send(connection.audio_socket.get(), packet_buffer.data(), packet_buffer.size(), MSG_NOSIGNAL) < 0)
    log::debug("📡 AirPlay : paquet non envoyé ({})", std::error_code(errno, std::system_category()).message());
  connection.resend->push(connection.sequence, packet_buffer);
  ++connection.sequence;
  connection.rtp_time += packets::frames_per_packet;
}

Result<void> Streamer::periodic(EngineClock::TimePoint now) {
  if (!flushed && now - last_sync >= std::chrono::seconds(1)) {
    connection.sync(anchor_rtp + frames_since(anchor_time, now), false);
    last_sync = now;
  }
  if (now - last_keepalive >= std::chrono::seconds(10)) {
    connection.rtsp->send("OPTIONS", "keepalive", {}, std::nullopt, true);
    last_keepalive = now;
  }
  if (auto failure = connection.rtsp->take_failure()) return fail(std::move(*failure));
  return {};
}

void Streamer::metadata_step(std::uint64_t heard) {
  if (metadata_state == 2 || heard < metadata_due) return;
  const int state = std::exchange(metadata_state, 2);
  auto np = std::exchange(metadata, std::nullopt);
  if (!np) return;
  const auto start = static_cast<std::uint32_t>(track_start);
  if (state == 1) {
    if (metadata_text) connection.set_parameter("application/x-dmap-tagged", np->dmap, start);
    if (metadata_artwork && np->artwork) connection.set_parameter("image/jpeg", *np->artwork, start);
  }
  if (metadata_progress && np->duration) {
    const double frames = *np->duration * 44100.0;
    std::uint64_t length = 0;
    if (frames >= 18446744073709551615.0) length = UINT64_MAX;
    else if (frames > 0) length = static_cast<std::uint64_t>(frames);
    const auto current = static_cast<std::uint32_t>(std::max(track_start, heard));
    const auto end = static_cast<std::uint32_t>(start + length);
    const std::string text = fmt::format("progress: {}/{}/{}\r\n", start, current, end);
    connection.set_parameter("text/parameters", std::vector<std::uint8_t>(text.begin(), text.end()), start);
  }
  metadata = std::move(np);
}

void run_engine(std::unique_ptr<Streamer> streamer) {
  ::pthread_setname_np(::pthread_self(), std::string("kalvestra-airplay").substr(0, 15).c_str());
  Streamer& s = *streamer;
  EngineShared& shared = *s.shared;
  Loop loop(s);
  Outcome outcome{End::Stopped, {}};
  for (;;) {
    if (shared.stop.load()) break;
    if (auto end = loop.turn()) {
      outcome = std::move(*end);
      break;
    }
  }
  switch (outcome.end) {
    case End::Stopped:
      s.connection.teardown();
      log::info("📡 AirPlay : session fermée");
      break;
    case End::Idle:
      s.connection.teardown();
      log::info("📡 AirPlay : session rendue après inactivité");
      break;
    case End::Lost: {
      log::warn("📡 AirPlay : session perdue avec {} ({})", s.device_name, outcome.error);
      std::lock_guard current(shared.current_mutex);
      if (shared.current) {
        shared.current->atomics.stop_requested->store(true);
        if (auto emit = APP().get()) {
          std::string payload;
          platform::json::append_string(payload, fmt::format("AirPlay — {} : {}", s.device_name, outcome.error));
          helper::event::send_event(emit, "network-player-error", std::move(payload));
        }
      }
      break;
    }
  }
  auto keep = s.shared;
  streamer.reset();
  keep->finished.store(true);
  LAG_FRAMES.store(0);
}

void install() {
  set_attach(open_attach);
  set_hooks(SenderHooks{[](std::chrono::milliseconds window) { return device::discover(window); },
                        [] { drop_running_engine(); },
                        [](std::string path) { now_playing_thread(std::move(path)); }});
}

}  // namespace kal::core::sender
