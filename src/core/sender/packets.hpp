#pragma once
// What the sender puts on UDP during a session: ALAC audio frames in RTP
// packets, sync packets, the NTP clock, and the two helper threads that
// answer the receiver's timing and retransmit requests.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/network_player/interfaces.hpp"
#include "core/sender/fd.hpp"

namespace kal::core::sender::packets {

using network_player::Ipv4;

inline constexpr std::size_t frames_per_packet = 352;
inline constexpr std::size_t samples_per_packet = 2 * frames_per_packet;
inline constexpr std::uint64_t sync_lead = 77175;  // 1.75 s at 44100 Hz
inline constexpr std::size_t resend_capacity = 512;
inline constexpr std::uint16_t resend_count_cap = 128;
inline constexpr int resends_per_second = 1024;

// The sent packets kept for retransmission, oldest first.
struct ResendBuffer {
  std::mutex mutex;
  std::deque<std::pair<std::uint16_t, std::vector<std::uint8_t>>> entries;
  void push(std::uint16_t sequence, std::span<const std::uint8_t> packet);
};

// Clamped to ±1, scaled by 32767, rounded half away from zero.
void to_samples(std::span<const float> in, std::span<std::int16_t> out);
// An uncompressed ALAC channel-pair frame of the interleaved stereo
// `samples`, appended to `out`; 1416 bytes for 352 frames.
void alac_frame(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);
// The 12-byte RTP header of an audio packet (payload type 96).
std::array<std::uint8_t, 12> rtp_header(bool marker, std::uint16_t sequence, std::uint64_t rtp_time,
                                        std::uint32_t ssrc);
// The 20-byte sync packet for RTP time `t` at NTP time `ntp`.
std::array<std::uint8_t, 20> sync_packet(std::uint64_t t, bool first, std::uint64_t ntp);

// The current NTP time: seconds since 1900 above, the fraction below.
std::uint64_t ntp_now();

// The answer to a timing request, none for anything else.
std::optional<std::array<std::uint8_t, 32>> timing_answer(std::span<const std::uint8_t> request);
// The sequence numbers a retransmit request asks for: first and count
// (count capped at 128), none for anything else.
std::optional<std::pair<std::uint16_t, std::uint16_t>> resend_request(std::span<const std::uint8_t> request);

// Spends one token per resend, refilled to `per_second` each second.
class ResendBudget {
 public:
  explicit ResendBudget(int per_second = resends_per_second) : per_second_(per_second), tokens_(per_second) {}
  bool spend(std::chrono::steady_clock::time_point now);

 private:
  int per_second_;
  int tokens_;
  std::chrono::steady_clock::time_point window_{};
};

// Serves a resend request from `buffer`, sending each found packet through
// `send` behind the 4-byte retransmit header; answers the count sent.
template <class Send>
int serve_resend(std::span<const std::uint8_t> request, ResendBuffer& buffer, ResendBudget& budget, Send&& send);

// The helper threads: each answers only `receiver` (datagrams from any
// other address are ignored) and ends once `stop` rises (checked at least
// every 200 ms). Unnamed.
std::thread spawn_timing(std::shared_ptr<Fd> socket, Ipv4 receiver, std::shared_ptr<std::atomic<bool>> stop);
std::thread spawn_control(std::shared_ptr<Fd> socket, Ipv4 receiver, std::shared_ptr<ResendBuffer> buffer,
                          std::shared_ptr<std::atomic<bool>> stop);

template <class Send>
int serve_resend(std::span<const std::uint8_t> request, ResendBuffer& buffer, ResendBudget& budget, Send&& send) {
  const auto asked = resend_request(request);
  if (!asked) return 0;
  int sent = 0;
  std::vector<std::uint8_t> datagram;
  std::lock_guard lock(buffer.mutex);
  for (std::uint16_t i = 0; i < asked->second; ++i) {
    const auto sequence = static_cast<std::uint16_t>(asked->first + i);
    for (const auto& [seq, packet] : buffer.entries) {
      if (seq != sequence) continue;
      if (!budget.spend(std::chrono::steady_clock::now())) return sent;
      datagram.assign({0x80, 0xD6, 0x00, 0x01});
      datagram.insert(datagram.end(), packet.begin(), packet.end());
      send(std::span<const std::uint8_t>(datagram));
      ++sent;
      break;
    }
  }
  return sent;
}

}  // namespace kal::core::sender::packets
