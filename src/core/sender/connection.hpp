#pragma once
// One AirPlay session with a receiver: the RTSP set-up (keys, ANNOUNCE,
// SETUP, RECORD), the UDP sockets, the helper threads, and the requests the
// engine sends once it streams.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/sender/crypto.hpp"
#include "core/sender/fd.hpp"
#include "core/sender/packets.hpp"
#include "core/sender/rtsp.hpp"
#include "core/sender/airplay_track.hpp"
#include "core/sender/sender.hpp"

namespace kal::core::sender {

// The session's helper threads (timing first, then control) and their stop
// flag; dropping raises the flag and joins them in order.
struct Helpers {
  std::vector<std::thread> threads;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  Helpers() = default;
  Helpers(Helpers&&) noexcept = default;
  Helpers& operator=(Helpers&&) = delete;
  ~Helpers();
};

// The SDP of ANNOUNCE; the key lines only with `keys`.
struct SdpKeys {
  std::string wrapped_key;
  std::string iv;
};
std::string session_description(std::uint32_t n, network_player::Ipv4 local, network_player::Ipv4 receiver,
                                 const std::optional<SdpKeys>& keys);

struct Connection {
  // Opens the session on `device`: the set-up up to RECORD, then the RTSP
  // worker. French error texts; nothing stays open on failure. Blocking.
  static Result<Connection> open(const AirplayDevice& device);

  // A sync packet for RTP time `t` from the control socket.
  void sync(std::uint64_t t, bool first);
  // FLUSH at the next sequence number and RTP time; waits for the answer.
  Result<void> flush();
  // SET_PARAMETER without waiting, merged by content type, not remembered.
  void set_parameter(std::string content_type, std::vector<std::uint8_t> body, std::uint32_t rtp_time);
  // TEARDOWN; the outcome is ignored.
  void teardown();

  // Declared so that dropping stops the worker first, then the helpers,
  // then closes the sockets.
  Fd audio_socket;
  std::shared_ptr<Fd> control_socket;
  std::shared_ptr<packets::ResendBuffer> resend;
  sockaddr_in control_address{};
  std::optional<crypto::Cipher> cipher;
  std::uint64_t rtp_time = 0;
  std::uint64_t latency = 0;
  std::uint32_t ssrc = 0;
  std::uint16_t sequence = 0;
  Helpers helpers;
  std::optional<rtsp::Worker> rtsp;
};

// The receiver public key used for encrypted receivers (tests put their own).
void set_receiver_modulus(std::string modulus_base64);

// The attach step of the sender (installed at start): reuses the running
// session on the same receiver, else opens one and starts its engine. Holds
// ENGINE throughout.
Result<std::uint64_t> open_attach(const AirplayDevice& device, AirplaySource source);

}  // namespace kal::core::sender
