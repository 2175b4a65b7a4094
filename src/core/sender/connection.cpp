/*
 * Sets up an AirPlay session over RTSP and UDP and hands it to an engine thread.
 * Connection::open() runs OPTIONS, ANNOUNCE, SETUP and RECORD in that order on a directly used
 * RTSP connection, then moves it into a worker through which flush(), set_parameter() and
 * teardown() send. open_attach() either swaps the track of a running engine for the same device,
 * or ends the old engine, opens a connection and starts a new thread. Since it keeps ENGINE locked
 * meanwhile, a detach() waits while a session opens.
 */
#include "core/sender/connection.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <mutex>
#include <system_error>

#include "core/sender/airplay_track.hpp"
#include "core/sender/engine.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::sender {
namespace {

using network_player::ipv4_text;

std::string system_text(int code) { return std::error_code(code, std::system_category()).message(); }

struct Modulus {
  std::mutex mutex;
  std::string value{crypto::RECEIVER_MODULUS};
};
Modulus& modulus() {
  static Modulus* m = new Modulus;  // lives until the process ends
  return *m;
}

// A UDP socket on 0.0.0.0 with a system-chosen port and a 200 ms receive
// time-out; its port.
Result<std::pair<Fd, std::uint16_t>> helper_socket() {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(system_text(errno));
  timeval tv{0, 200'000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return fail(system_text(errno));
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  std::uint16_t port = 0;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &size) == 0) port = ntohs(bound.sin_port);
  return std::pair{std::move(fd), port};
}

// The whole text must be digits that fit 64 bits: "11025" gives 11025, while "", "-1" and "11025
// ms" give none.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

Helpers::~Helpers() {
  // A moved-from Helpers has a null stop and no threads. Connections are moved on their way to the
  // engine, so without this test the emptied one would dereference null.
  if (!stop) return;
  stop->store(true);
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void set_receiver_modulus(std::string modulus_base64) {
  std::lock_guard lock(modulus().mutex);
  modulus().value = std::move(modulus_base64);
}

std::string session_description(std::uint32_t n, network_player::Ipv4 local, network_player::Ipv4 receiver,
                                 const std::optional<SdpKeys>& keys) {
  std::string sdp = fmt::format(
      "v=0\r\no=iTunes {} 0 IN IP4 {}\r\ns=iTunes\r\nc=IN IP4 {}\r\nt=0 0\r\nm=audio 0 RTP/AVP 96\r\n"
      "a=rtpmap:96 AppleLossless\r\na=fmtp:96 {} 0 16 40 10 14 2 255 0 0 {}\r\n",
      n, ipv4_text(local), ipv4_text(receiver), packets::frames_per_packet, 44100);
  // Appended last so that both lines belong to the audio section opened by "m=".
  if (keys) sdp += fmt::format("a=rsaaeskey:{}\r\na=aesiv:{}\r\n", keys->wrapped_key, keys->iv);
  return sdp;
}

Result<Connection> Connection::open(const AirplayDevice& device) {
  auto rtsp = rtsp::Rtsp::connect(device.address, device.port);
  if (!rtsp) return fail(rtsp.error());
  // The address the system chose for reaching this receiver; the SDP names it as the sender's.
  sockaddr_in local{};
  socklen_t local_size = sizeof local;
  if (::getsockname(rtsp->native(), reinterpret_cast<sockaddr*>(&local), &local_size) != 0)
    return fail("adresse locale inconnue");
  Connection c;
  std::optional<SdpKeys> keys;
  // For an encrypted receiver the wrapped key and the IV go out in ANNOUNCE and the cipher stays
  // with the connection; otherwise c.cipher is left empty. The modulus is copied so that its lock
  // is not held during the wrapping.
  if (device.encrypted) {
    auto cipher = crypto::Cipher::random();
    if (!cipher) return fail(cipher.error());
    std::string key_text;
    {
      std::lock_guard lock(modulus().mutex);
      key_text = modulus().value;
    }
    auto wrapped = crypto::wrap_key(cipher->key(), key_text);
    if (!wrapped) return fail(wrapped.error());
    keys = SdpKeys{std::move(*wrapped), crypto::base64_unpadded(cipher->iv())};
    c.cipher = std::move(*cipher);
  }
  if (auto r = rtsp->request("OPTIONS", "*", {}, std::nullopt); !r) return fail(r.error());
  const std::string sdp = session_description(static_cast<std::uint32_t>(crypto::uuid_prefix()),
                                              ntohl(local.sin_addr.s_addr), device.address, keys);
  if (auto r = rtsp->request("ANNOUNCE", std::nullopt, {},
                             rtsp::Body{"application/sdp", std::vector<std::uint8_t>(sdp.begin(), sdp.end())});
      !r)
    return fail(r.error());

  // Both sockets are bound before SETUP because that request names their ports, and their threads
  // are already started when the receiver learns them. If a later step fails, the destructor of c
  // stops and joins the threads.
  auto control = helper_socket();
  if (!control) return fail(fmt::format("port de contrôle : {}", control.error()));
  auto timing = helper_socket();
  if (!timing) return fail(fmt::format("port d'horloge : {}", timing.error()));
  const std::uint16_t control_port = control->second, timing_port = timing->second;
  c.control_socket = std::make_shared<Fd>(std::move(control->first));
  c.resend = std::make_shared<packets::ResendBuffer>();
  c.helpers.threads.push_back(
      packets::spawn_timing(std::make_shared<Fd>(std::move(timing->first)), device.address, c.helpers.stop));
  c.helpers.threads.push_back(packets::spawn_control(c.control_socket, device.address, c.resend, c.helpers.stop));

  auto setup = rtsp->request(
      "SETUP", std::nullopt,
      {{"Transport", fmt::format("RTP/AVP/UDP;unicast;interleaved=0-1;mode=record;control_port={};timing_port={}",
                                 control_port, timing_port)}},
      std::nullopt);
  if (!setup) return fail(setup.error());
  std::string session;
  // Drops what follows a semicolon: "1;timeout=60" gives "1". Without one, the whole value is kept
  // and trimmed.
  if (auto s = setup->header("Session")) session = std::string(platform::text::trim(std::string_view(*s).substr(0, s->find(';'))));
  const std::string transport = setup->header("Transport").value_or("");
  const auto server_port = rtsp::transport_param(transport, "server_port");
  if (session.empty() || !server_port) return fail("SETUP : réponse incomplète");
  // When the answer names no control_port, the port after server_port is taken: 6000 gives 6001.
  const std::uint16_t receiver_control =
      rtsp::transport_param(transport, "control_port").value_or(static_cast<std::uint16_t>(*server_port + 1));
  rtsp->session = session;
  c.control_address.sin_family = AF_INET;
  c.control_address.sin_addr.s_addr = htonl(device.address);
  c.control_address.sin_port = htons(receiver_control);

  c.audio_socket = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!c.audio_socket) return fail(system_text(errno));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // Same host as the control address, another port. Connecting a UDP socket fixes its peer, so
  // audio can be sent without naming the address each time.
  sockaddr_in server = c.control_address;
  server.sin_port = htons(*server_port);
  if (::bind(c.audio_socket.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::connect(c.audio_socket.get(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
    return fail(system_text(errno));

  // One 64-bit value gives all three starting numbers: the low 16 bits, the 32 bits above them,
  // and the high 32 bits. 0x1122334455667788 gives sequence 0x7788, rtp_time 0x33445566 and ssrc
  // 0x11223344, so the last two share 16 bits.
  const std::uint64_t m = crypto::uuid_prefix();
  c.sequence = static_cast<std::uint16_t>(m);
  c.rtp_time = (m >> 16) & 0xffffffffu;
  c.ssrc = static_cast<std::uint32_t>(m >> 32);
  auto record = rtsp->request(
      "RECORD", std::nullopt,
      {{"Range", "npt=0-"}, {"RTP-Info", fmt::format("seq={};rtptime={}", c.sequence, c.rtp_time)}}, std::nullopt);
  if (!record) return fail(record.error());
  const auto latency = record->header("Audio-Latency");
  const auto frames = latency ? unsigned_decimal(*latency) : std::nullopt;
  // An absent or malformed Audio-Latency falls back to 88200 frames, which is 2 s at 44100 Hz.
  c.latency = frames ? *frames + packets::sync_lead : 88200;

  // From here the worker owns the RTSP connection, so the direct requests have to be done and the
  // session id set before this.
  auto worker = rtsp::Worker::spawn(std::move(*rtsp));
  if (!worker) return fail(worker.error());
  c.rtsp.emplace(std::move(*worker));
  return c;
}

void Connection::sync(std::uint64_t t, bool first) {
  const auto packet = packets::sync_packet(t, first, packets::ntp_now());
  ::sendto(control_socket->get(), packet.data(), packet.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&control_address), sizeof control_address);
}

Result<void> Connection::flush() {
  // rtp_time is kept in 64 bits but sent in 32: 0x100000005 goes out as 5.
  auto r = rtsp->call("FLUSH", {{"RTP-Info", fmt::format("seq={};rtptime={}", sequence,
                                                         static_cast<std::uint32_t>(rtp_time))}});
  if (!r) return fail(r.error());
  return {};
}

void Connection::set_parameter(std::string content_type, std::vector<std::uint8_t> body, std::uint32_t rtp_time) {
  // A separate copy, because content_type itself is moved into the body in the same call.
  std::string key = content_type;
  rtsp->send("SET_PARAMETER", std::move(key), {{"RTP-Info", fmt::format("rtptime={}", rtp_time)}},
             rtsp::Body{std::move(content_type), std::move(body)}, false);
}

void Connection::teardown() { (void)rtsp->call("TEARDOWN", {}); }

Result<std::uint64_t> open_attach(const AirplayDevice& device, AirplaySource source) {
  const std::uint64_t id = NEXT_ID.fetch_add(1);
  auto& slot = ENGINE();
  std::lock_guard lock(slot.mutex);
  // An engine stays in the slot after its thread has ended, so a matching device alone is not
  // enough to reuse it.
  if (slot.engine && slot.engine->device_id == device.id && !slot.engine->shared->finished.load()) {
    std::optional<Track> old;
    {
      auto& shared = *slot.engine->shared;
      std::lock_guard current(shared.current_mutex);
      // Id and track change under one lock, so a late detach() from the replaced output meets the
      // new id and leaves the new track alone.
      shared.current_id = id;
      old = std::exchange(shared.current, std::move(source));
    }
    return id;  // the old track is dropped after the current lock
  }
  // The old engine is joined before the new session opens, and the slot stays empty if opening
  // fails.
  if (auto engine = std::exchange(slot.engine, std::nullopt)) shutdown(std::move(*engine));
  auto connection = Connection::open(device);
  if (!connection) return fail(connection.error());
  log::info("📡 AirPlay : session ouverte avec {} ({})", device.name, ipv4_text(device.address));
  auto shared = std::make_shared<EngineShared>();
  shared->clock = engine_clock();
  shared->current_id = id;
  shared->current.emplace(std::move(source));
  shared->last_active = shared->clock->now();
  auto streamer = std::make_unique<Streamer>(std::move(*connection), device, shared);
  Engine engine{device.id, shared, {}};
  try {
    // The lambda owns the streamer; if no thread can be created, both are destroyed and the slot
    // is still empty.
    engine.thread = std::thread([s = std::move(streamer)]() mutable { run_engine(std::move(s)); });
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
  slot.engine.emplace(std::move(engine));
  return id;
}

}  // namespace kal::core::sender
