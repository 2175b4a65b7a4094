// The engine against a scripted receiver on loopback (RTSP peer and UDP
// sockets), on a clock that runs eight times faster than the wall clock:
// anchoring, pacing, pause, seek, stall, hand-over, idle close, a lost
// session, and the now-playing messages.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <thread>

#include "core/sender/engine.hpp"
#include "rtsp_peer.hpp"
#include "support/log_lines.hpp"

namespace {

namespace sender = kal::core::sender;
using kal::test::event_deadline;
using kal::test::RtspPeer;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Time that advances only by the engine's sleeps (and the test's jumps),
// while the real sleep is an eighth of it.
struct FastClock {
  // Atomic because the engine's sleeps and a stalling render function add to it while other
  // threads read the time.
  std::atomic<std::int64_t> ns{0};
  sender::EngineClock::TimePoint origin = std::chrono::steady_clock::now();
  // Both functions hold a pointer to this FastClock, so it must outlive whatever still uses the
  // returned clock.
  std::shared_ptr<const sender::EngineClock> clock() {
    return std::make_shared<const sender::EngineClock>(sender::EngineClock{
        [this] { return origin + std::chrono::nanoseconds(ns.load()); },
        [this](std::chrono::nanoseconds d) {
          // Time moves by the full duration at once and the thread then really sleeps an eighth of
          // it: 80 ms costs 10 ms. Sleeps on several threads add up, so two threads sleeping 8 ms
          // together move the clock by 16 ms.
          ns.fetch_add(d.count());
          std::this_thread::sleep_for(d / 8);
        }});
  }
};

struct Datagram {
  Bytes bytes;
};

// A UDP socket on loopback that keeps every datagram it receives.
class Capture {
 public:
  Capture() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Asks for 8 MiB, so that packets arriving faster than the thread copies them wait in the
    // socket instead of being dropped.
    int big = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    // The port stays zero, which lets the kernel pick a free one; getsockname then reads it back
    // for the receiver to announce.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    // recv gives up after 100 ms, without which the thread could block for ever on a quiet socket
    // and never see stop_.
    timeval tv{0, 100'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Started last, once the socket is bound and has its timeout.
    thread_ = std::thread([this] {
      Bytes buffer(2048);
      while (!stop_.load()) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        // A timeout ends up here too and simply leads to another look at stop_.
        if (n <= 0) continue;
        std::lock_guard lock(mutex_);
        got_.push_back(Bytes(buffer.begin(), buffer.begin() + n));
        changed_.notify_all();
      }
    });
  }
  // The thread is joined before the socket is closed, so recv never runs on a closed descriptor.
  // This can take up to the 100 ms of the receive timeout.
  ~Capture() {
    stop_.store(true);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Returns a copy, so that a test can go through it while the thread keeps adding packets.
  std::vector<Bytes> all() const {
    std::lock_guard lock(mutex_);
    return got_;
  }
  // `ready` runs with the mutex held and gets the list as its argument. It must not call all() or
  // size() on the same capture, which would lock the mutex a second time.
  template <class P>
  bool wait(P&& ready) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, event_deadline, [&] { return ready(got_); });
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return got_.size();
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Bytes> got_;
};

// Reads four bytes with the highest first; the caller makes sure that at + 4 lies within the
// buffer.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Sample `k` of an audio packet's uncompressed ALAC frame (55 header bits).
std::int16_t sample(const Bytes& packet, std::size_t k) {
  // `k` counts single values, left and right in turn, so frame n has its left value at 2n. The 55
  // header bits after the 12 RTP bytes put the samples off byte boundaries: sample 0 starts at bit
  // 151, the last bit of byte 18. Hence the reading bit by bit.
  const std::size_t bit = 12 * 8 + 55 + 16 * k;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t b = bit + i;
    v = v << 1 | ((packet[b / 8] >> (7 - b % 8)) & 1u);
  }
  return static_cast<std::int16_t>(v);
}

// The value the test source plays at frame `f` (left channel).
std::int16_t ramp(std::uint64_t f) { return static_cast<std::int16_t>(static_cast<int>(f % 20000) - 10000); }

// A track whose frames are the ramp, moved like the output's render
// function moves it on a reposition.
struct TestTrack {
  sender::Track track;
  // A token that the render function also holds. Once the test drops its own reference, a weak
  // pointer to it expires when the render function is destroyed.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};
// A stall needs both arguments, as the render function uses the clock without checking it when the
// flag is set.
TestTrack make_track(FastClock* stall_clock = nullptr, std::shared_ptr<std::atomic<bool>> stall = nullptr) {
  auto atomics = kal::core::audio_output::PlaybackAtomics::create();
  auto state = kal::core::audio_output::DecodeSharedState::create(2);
  state.memory_mode->store(true);
  TestTrack t;
  t.track.atomics = atomics;
  t.track.state = state;
  t.track.render = [atomics, state, alive = t.alive, stall_clock, stall](std::span<float> out) {
    if (state.flush_requested->load()) {
      const std::int64_t target = state.seek_target->load();
      // A negative target means no seek, only a flush, and keeps the current position.
      const std::uint64_t at = target >= 0 ? static_cast<std::uint64_t>(target) : atomics.frames_played->load();
      state.seek_target->store(-1);
      atomics.frames_played->store(at);
      // The cursor counts samples and not frames: frame 100000 in stereo is cursor 200000.
      state.memory_cursor->store(at * 2);
      // Cleared last, so that a thread which sees the flag down also sees the new position.
      state.flush_requested->store(false);
    }
    // exchange makes the jump happen once per request. Only the clock moves, by 2 s, and no real
    // time is spent.
    if (stall && stall->exchange(false)) stall_clock->ns.fetch_add(std::chrono::nanoseconds(2s).count());
    std::uint64_t f = atomics.frames_played->load();
    for (std::size_t i = 0; i < out.size(); i += 2, ++f) {
      out[i] = static_cast<float>(ramp(f)) / 32767.0f;
      out[i + 1] = 0.0f;
    }
    // The position moves once the buffer is filled, by frames, which is half the number of values.
    atomics.frames_played->fetch_add(out.size() / 2);
  };
  return t;
}

// The receiver: RTSP on a scripted peer, audio and control on captures.
struct Receiver {
  // Declared before rtsp because its handler reads their ports; members are destroyed in reverse,
  // so the captures are still there while the peer shuts down.
  Capture audio, control;
  std::function<std::string(const std::string&, int)> extra;  // first say, "" for the default
  RtspPeer rtsp{[this](const std::string& request, int index) {
    if (extra) {
      // An empty string already means the default answer, so "-" stands for an answer that is
      // itself empty.
      auto said = extra(request, index);
      if (!said.empty()) return said == "-" ? std::string() : said;
    }
    // The ports in this answer are what direct the engine's audio and control packets to the two
    // captures.
    if (request.starts_with("SETUP"))
      return RtspPeer::ok(request, "Session: 5150;timeout=60\r\nTransport: RTP/AVP/UDP;unicast;mode=record;server_port=" +
                                       std::to_string(audio.port()) +
                                       ";control_port=" + std::to_string(control.port()) + "\r\n");
    if (request.starts_with("RECORD")) return RtspPeer::ok(request, "Audio-Latency: 11025\r\n");
    return RtspPeer::ok(request);
  }};
  sender::AirplayDevice device() const {
    sender::AirplayDevice d;
    d.id = "airplay:test@Den";
    d.name = "Den";
    d.address = 0x7f000001;
    d.port = rtsp.port();
    d.metadata_text = d.metadata_artwork = d.metadata_progress = true;
    return d;
  }
  std::vector<std::string> requests_starting(std::string_view method) const {
    std::vector<std::string> out;
    for (auto& r : rtsp.requests())
      if (r.starts_with(method)) out.push_back(r);
    return out;
  }
  // Counts the matching requests again after each new request of whatever method, until there are
  // `count` of them or the deadline passes.
  bool wait_request(std::string_view method, std::size_t count = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + event_deadline;
    for (std::size_t seen = 0; std::chrono::steady_clock::now() < deadline;) {
      seen = requests_starting(method).size();
      if (seen >= count) return true;
      rtsp.wait_requests(rtsp.requests().size() + 1);
    }
    return false;
  }
};

// Polls `ready` every 5 ms until it holds or the deadline passes.
template <class P>
bool eventually(P&& ready) {
  // Measured in real time, apart from the engine's fast clock.
  const auto deadline = std::chrono::steady_clock::now() + event_deadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The request must contain the field; the 8 skips "rtptime=", and the number ends at the first
// character that is not a digit.
std::uint32_t rtptime_of(const std::string& request) {
  const auto at = request.find("rtptime=");
  std::uint32_t v = 0;
  std::from_chars(request.data() + at + 8, request.data() + request.size(), v);
  return v;
}

// The mask removes the marker bit, so a first packet (0xE0) counts as well as the others (0x60).
// The 1416 bytes hold 55 header bits and 352 stereo frames of 32 bits, 11319 bits together.
bool is_audio(const Bytes& b) { return b.size() == 12 + 1416 && b[0] == 0x80 && (b[1] & 0x7f) == 0x60; }

std::vector<Bytes> audio_of(const Capture& c) {
  std::vector<Bytes> out;
  for (auto& b : c.all())
    if (is_audio(b)) out.push_back(b);
  return out;
}

// The sync packets that start with 0x90 mark a new anchor, so the tests count them to know how
// often the engine anchored.
std::vector<Bytes> first_syncs(const Capture& c) {
  std::vector<Bytes> out;
  for (auto& b : c.all())
    if (b.size() == 20 && b[0] == 0x90 && b[1] == 0xD4) out.push_back(b);
  return out;
}

// The control socket is read apart from the audio one: its packets may land
// after the audio that follows them.
bool wait_first_syncs(const Capture& c, std::size_t count) {
  return c.wait([&](auto& got) {
    return static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [](auto& b) {
             return b.size() == 20 && b[0] == 0x90 && b[1] == 0xD4;
           })) >= count;
  });
}

class AirplayEngine : public ::testing::Test {
 protected:
  // Installed before any engine exists, so that the engine keeps to this clock from its first
  // packet.
  void SetUp() override { sender::set_engine_clock(clock.clock()); }
  void TearDown() override {
    // The engine goes first, because it may still be calling into the fixture's clock. LAG_FRAMES
    // is global and is reset so that one test's value cannot reach the next.
    sender::drop_running_engine();
    sender::set_engine_clock(nullptr);
    sender::LAG_FRAMES.store(0);
  }
  FastClock clock;
};

TEST_F(AirplayEngine, PlaysPausesSeeksAndGoesIdle) {
  kal::test::LogLines log;
  Receiver receiver;
  {
    auto& slot = sender::NOW_PLAYING();
    std::lock_guard lock(slot.mutex);
    // Set before the track is opened, so that the messages are ready for the first anchor. The
    // 10.0 seconds return below as a span of 441000 frames.
    slot.value = sender::NowPlaying{10.0, sender::dmap_body("T", std::nullopt, "A"), Bytes{0xFF, 0xD8, 0xFF}};
  }
  auto t = make_track();
  // These shared pointers are copied before the track is moved away; the test steers and watches
  // the playback through them.
  auto atomics = t.track.atomics;
  auto state = t.track.state;
  auto id = sender::open_attach(receiver.device(), std::move(t.track));
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(log.contains("📡 AirPlay : session ouverte avec Den (127.0.0.1)"));

  // Anchored, then packets; the first carries the marker and the anchor's time.
  ASSERT_TRUE(receiver.audio.wait([](auto& got) { return got.size() >= 800; }));
  auto audio = audio_of(receiver.audio);
  ASSERT_GE(audio.size(), 800u);
  ASSERT_TRUE(wait_first_syncs(receiver.control, 1));
  ASSERT_EQ(first_syncs(receiver.control).size(), 1u);
  // Bytes 4 to 7 hold the RTP timestamp of an audio packet, and bytes 16 to 19 of the sync packet
  // name the one that comes next.
  const std::uint32_t first_rtp = be32(audio[0], 4);
  EXPECT_EQ(be32(first_syncs(receiver.control)[0], 16), first_rtp);
  EXPECT_EQ(audio[0][1], 0xE0);
  for (std::size_t i = 1; i < audio.size(); ++i) {
    ASSERT_EQ(audio[i][1], 0x60);
    // The subtraction is unsigned, so it stays 352 even where the timestamp wraps past 32 bits.
    ASSERT_EQ(be32(audio[i], 4) - be32(audio[i - 1], 4), 352u);
  }
  // Packet i must start with frame 352 * i, so a lost, repeated or reordered packet fails here;
  // packet 1 starts with ramp(352), which is -9648.
  for (std::size_t i = 0; i < 800; ++i) ASSERT_EQ(sample(audio[i], 0), ramp(352 * i)) << i;

  // The now-playing messages once the first packet is heard, at the track's start.
  ASSERT_TRUE(receiver.wait_request("SET_PARAMETER", 3));
  const auto params = receiver.requests_starting("SET_PARAMETER");
  EXPECT_NE(params[0].find("Content-Type: application/x-dmap-tagged"), std::string::npos);
  EXPECT_NE(params[1].find("Content-Type: image/jpeg"), std::string::npos);
  EXPECT_NE(params[2].find("Content-Type: text/parameters"), std::string::npos);
  for (const auto& p : params) EXPECT_EQ(rtptime_of(p), first_rtp);
  const std::string body = params[2].substr(params[2].find("\r\n\r\n") + 4);
  // The body reads start/current/end. stoul stops at the second slash and yields the middle
  // number, which depends on timing and can only be bounded.
  const auto current = std::stoul(body.substr(body.find('/') + 1));
  EXPECT_GE(current, first_rtp);
  EXPECT_EQ(body, "progress: " + std::to_string(first_rtp) + "/" + std::to_string(current) + "/" +
                      std::to_string(first_rtp + 441000u) + "\r\n");

  // Pause: one FLUSH, the position goes back to what was heard.
  atomics.paused->store(true);
  ASSERT_TRUE(receiver.wait_request("FLUSH"));
  // The engine itself asks the track to go back. In this track only the render function clears the
  // flag, so the request can be examined here while the playback is paused.
  ASSERT_TRUE(eventually([&] { return state.flush_requested->load(); }));
  const std::uint64_t h = atomics.frames_played->load();
  EXPECT_EQ(state.seek_target->load(), static_cast<std::int64_t>(h));
  EXPECT_EQ(state.memory_cursor->load(), 2 * h);
  // The heard position falls on a packet boundary, which is what allows the division by 352
  // further down.
  EXPECT_EQ(h % 352, 0u);
  EXPECT_GT(h, 0u);
  EXPECT_EQ(sender::LAG_FRAMES.load(), 0u);
  // Taken while paused, this count is also the index of the first packet sent after the resume.
  const std::size_t before_resume = audio_of(receiver.audio).size();
  const std::size_t heard_packets = h / 352;
  EXPECT_LT(heard_packets, before_resume);  // some of what was sent had not been heard

  // Resume: a new anchor, and the sound goes on from the heard position.
  atomics.paused->store(false);
  ASSERT_TRUE(receiver.audio.wait([&](auto& got) { return got.size() >= before_resume + 10; }));
  audio = audio_of(receiver.audio);
  EXPECT_EQ(audio[before_resume][1], 0xE0);
  EXPECT_EQ(sample(audio[before_resume], 0), ramp(h));
  ASSERT_TRUE(wait_first_syncs(receiver.control, 2));
  EXPECT_EQ(first_syncs(receiver.control).size(), 2u);

  // Seek: one FLUSH, a new anchor, the target's frames, a new progress message.
  const std::size_t before_seek = audio_of(receiver.audio).size();
  // The target is stored before the flag. The other way round, the render function could see the
  // flag with a target of -1 and stay where it was.
  state.seek_target->store(100000);
  state.flush_requested->store(true);
  ASSERT_TRUE(receiver.wait_request("FLUSH", 2));
  // Only one more message is expected: a seek changes the progress but neither the text nor the
  // cover.
  ASSERT_TRUE(receiver.wait_request("SET_PARAMETER", 4));
  audio = audio_of(receiver.audio);
  // Packets sent between the count and the flush still carry the old sound, so the new anchor is
  // found by its marker and not by its index.
  std::size_t marker = before_seek;
  while (marker < audio.size() && audio[marker][1] != 0xE0) ++marker;
  ASSERT_LT(marker, audio.size());
  EXPECT_EQ(sample(audio[marker], 0), ramp(100000));
  const auto after_seek = receiver.requests_starting("SET_PARAMETER");
  EXPECT_NE(after_seek[3].find("Content-Type: text/parameters"), std::string::npos);

  // Detach: 3 s of silence, a FLUSH, and after 30 s the session closes.
  const std::size_t flushes = receiver.requests_starting("FLUSH").size();
  sender::detach(*id);
  ASSERT_TRUE(receiver.wait_request("FLUSH", flushes + 1));
  const std::uint32_t flushed_at = rtptime_of(receiver.requests_starting("FLUSH").back());
  // The FLUSH comes over RTSP and may be seen before the last audio packets are read. Its rtptime
  // is the timestamp after the last packet, hence the 352 added to that packet's own.
  ASSERT_TRUE(receiver.audio.wait([&](auto& got) { return !got.empty() && is_audio(got.back()) && be32(got.back(), 4) + 352 == flushed_at; }));
  audio = audio_of(receiver.audio);
  std::size_t silent = 0;
  // Counts the packets at the end in which all 704 values, 352 frames of two channels, are zero.
  // The ramp crosses zero at single frames only, so a packet of sound ends the count.
  for (auto it = audio.rbegin(); it != audio.rend(); ++it) {
    bool zero = true;
    for (std::size_t k = 0; k < 704 && zero; ++k) zero = sample(*it, k) == 0;
    if (!zero) break;
    ++silent;
  }
  // 3 s at 44100 frames per second are 132300 frames, which takes 376 whole packets.
  EXPECT_GE(silent * 352, 132300u);
  EXPECT_EQ(be32(audio.back(), 4) + 352, flushed_at);
  EXPECT_EQ(sender::LAG_FRAMES.load(), 0u);
  ASSERT_TRUE(receiver.wait_request("TEARDOWN"));
  ASSERT_TRUE(log.wait_for("📡 AirPlay : session rendue après inactivité", event_deadline));
}

TEST_F(AirplayEngine, StallReanchorsAndTheSessionIsReused) {
  kal::test::LogLines log;
  Receiver receiver;
  auto stall = std::make_shared<std::atomic<bool>>(false);
  auto t = make_track(&clock, stall);
  std::weak_ptr<int> first_alive = t.alive;
  auto id = sender::open_attach(receiver.device(), std::move(t.track));
  ASSERT_TRUE(id) << id.error();
  // Drops the test's own reference, leaving the token to the render function alone.
  t.alive.reset();
  ASSERT_TRUE(receiver.audio.wait([](auto& got) { return got.size() >= 100; }));
  stall->store(true);  // the render function takes 2 s once
  // The first such sync packet belongs to the start, so a second one shows that the stall led to a
  // new anchor.
  ASSERT_TRUE(receiver.control.wait([](auto& got) {
    return std::count_if(got.begin(), got.end(), [](auto& b) { return b.size() == 20 && b[0] == 0x90; }) >= 2;
  }));
  EXPECT_TRUE(receiver.requests_starting("FLUSH").empty());

  // A second playback on the same receiver: no request, the old track dropped.
  const std::size_t requests = receiver.rtsp.requests().size();
  auto second = make_track();
  auto next = sender::open_attach(receiver.device(), std::move(second.track));
  ASSERT_TRUE(next);
  EXPECT_GT(*next, *id);
  // The old render function must be gone by the time open_attach returns, as nothing waits for it
  // here.
  EXPECT_TRUE(first_alive.expired());
  // An unchanged count shows that the running session was taken over, without a new SETUP or
  // RECORD.
  EXPECT_EQ(receiver.rtsp.requests().size(), requests);

  sender::drop_running_engine();
  // Checked without waiting, so drop_running_engine has to return only after the TEARDOWN has gone
  // through.
  EXPECT_EQ(receiver.requests_starting("TEARDOWN").size(), 1u);
  EXPECT_TRUE(log.contains("📡 AirPlay : session fermée"));
  EXPECT_EQ(sender::LAG_FRAMES.load(), 0u);
}

TEST_F(AirplayEngine, AFailedKeepAliveEndsTheSession) {
  kal::test::LogLines log;
  struct Event {
    std::string name, payload;
  };
  // Static because the handler set below is not removed at the end of the test, and must still
  // find these if it is called later.
  static std::mutex mutex;
  static std::condition_variable changed;
  static std::vector<Event> events;
  sender::APP().set([](std::string_view name, std::string payload) {
    std::lock_guard lock(mutex);
    events.push_back({std::string(name), std::move(payload)});
    changed.notify_all();
  });
  Receiver receiver;
  receiver.extra = [](const std::string& request, int index) -> std::string {
    // Spares the request with index 0, so that the session can open, and answers later OPTIONS
    // requests with an error.
    if (index > 0 && request.starts_with("OPTIONS"))
      return "RTSP/1.0 500 Oops\r\nCSeq: " + RtspPeer::cseq(request) + "\r\n\r\n";
    return "";
  };
  auto t = make_track();
  auto atomics = t.track.atomics;
  ASSERT_TRUE(sender::open_attach(receiver.device(), std::move(t.track)));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, event_deadline, [] { return !events.empty(); }));
    EXPECT_EQ(events[0].name, "network-player-error");
    // The payload is a JSON string, so its quotes are part of the comparison.
    EXPECT_EQ(events[0].payload, "\"AirPlay — Den : OPTIONS refusé (500)\"");
  }
  // Read as soon as the event has arrived, so the engine must set the stop flag before it reports
  // the error.
  EXPECT_TRUE(atomics.stop_requested->load());
  ASSERT_TRUE(log.wait_for("📡 AirPlay : session perdue avec Den (OPTIONS refusé (500))", event_deadline));
  auto& slot = sender::ENGINE();
  {
    std::lock_guard lock(slot.mutex);
    ASSERT_TRUE(slot.engine);
    // This polls with the slot locked, so the engine has to reach `finished` without taking that
    // mutex. An engine that ended by itself stays in the slot.
    ASSERT_TRUE(eventually([&] { return slot.engine->shared->finished.load(); }));
  }
  EXPECT_TRUE(receiver.requests_starting("TEARDOWN").empty());
  EXPECT_EQ(sender::LAG_FRAMES.load(), 0u);
}

}  // namespace
