/*
 * Builds the binary packets of an audio session and answers the receiver's two kinds of request.
 * Samples pass through to_samples and alac_frame, and sent packets are kept in a ResendBuffer that
 * the control thread searches when a retransmit is asked for. The timing thread answers from the
 * same NTP clock as ntp_now, whose base is fixed once per process. Both threads loop until their
 * stop flag is set and look at it between receives.
 */
#include "core/sender/packets.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace kal::core::sender::packets {
namespace {

void put32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}
void put64(std::uint8_t* at, std::uint64_t v) {
  put32(at, static_cast<std::uint32_t>(v >> 32));
  put32(at + 4, static_cast<std::uint32_t>(v));
}

// Bits written from the most significant bit of each byte.
struct BitWriter {
  std::vector<std::uint8_t>& out;
  // Starting at 8 makes the first put open a new byte, so bytes already in the output, such as a
  // header, stay as they are.
  int used = 8;  // bits used in the last byte
  void put(std::uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      if ((value >> b) & 1u) out.back() |= static_cast<std::uint8_t>(0x80 >> used);
      ++used;
    }
  }
};

// One moment read on both clocks: the steady one measures the time since, the wall one places it
// in the calendar.
struct NtpBase {
  std::chrono::steady_clock::time_point instant;
  std::chrono::nanoseconds since_epoch{0};
};

// The pair is taken at the first call and kept, so a later change of the system clock does not
// make the NTP time jump. Initialisation of a local static is thread-safe, so all threads share
// one base.
const NtpBase& base() {
  static const NtpBase b = [] {
    NtpBase n;
    n.instant = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    n.since_epoch = std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(wall));
    return n;
  }();
  return b;
}

}  // namespace

// Once the buffer is full, a packet can be resent until 512 newer ones have been pushed. That is
// far below the 65536 sequence numbers, so consecutive numbers do not repeat within the buffer
// when they wrap.
void ResendBuffer::push(std::uint16_t sequence, std::span<const std::uint8_t> packet) {
  std::lock_guard lock(mutex);
  if (entries.size() >= resend_capacity) {
    // the oldest entry's bytes are reused for the new one
    auto oldest = std::move(entries.front());
    entries.pop_front();
    oldest.first = sequence;
    oldest.second.assign(packet.begin(), packet.end());
    entries.push_back(std::move(oldest));
    return;
  }
  entries.emplace_back(sequence, std::vector<std::uint8_t>(packet.begin(), packet.end()));
}

void to_samples(std::span<const float> in, std::span<std::int16_t> out) {
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float v = std::clamp(in[i], -1.0f, 1.0f) * 32767.0f;
    const long r = std::lround(v);
    out[i] = static_cast<std::int16_t>(std::clamp(r, -32768L, 32767L));
  }
}

// The fields before the samples take 55 bits, so each sample straddles byte borders and cannot be
// copied whole. For 352 frames: 55 + 704 × 16 + 3 = 11322 bits, which fill 1416 bytes with the
// last one padded by zeros.
void alac_frame(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
  BitWriter w{out};
  w.put(1, 3);   // channel pair
  w.put(0, 4);   // element instance tag
  w.put(0, 12);  // unused
  w.put(1, 1);   // carries its sample count
  w.put(0, 2);   // no wasted bytes
  w.put(1, 1);   // not compressed
  w.put(static_cast<std::uint32_t>(samples.size() / 2), 32);
  for (const std::int16_t s : samples) w.put(static_cast<std::uint16_t>(s), 16);
  w.put(7, 3);  // end tag
}

std::array<std::uint8_t, 12> rtp_header(bool marker, std::uint16_t sequence, std::uint64_t rtp_time,
                                        std::uint32_t ssrc) {
  std::array<std::uint8_t, 12> h{};
  h[0] = 0x80;
  // The top bit is the marker; the lower seven hold 0x60, which is 96.
  h[1] = marker ? 0xE0 : 0x60;
  h[2] = static_cast<std::uint8_t>(sequence >> 8);
  h[3] = static_cast<std::uint8_t>(sequence);
  put32(&h[4], static_cast<std::uint32_t>(rtp_time));
  put32(&h[8], ssrc);
  return h;
}

std::array<std::uint8_t, 20> sync_packet(std::uint64_t t, bool first, std::uint64_t ntp) {
  std::array<std::uint8_t, 20> p{};
  p[0] = first ? 0x90 : 0x80;
  p[1] = 0xD4;
  p[2] = 0;
  p[3] = 7;
  // For t = 100000 this field holds 22825 and the last one 100000. Both keep the low 32 bits, so a
  // t below the lead wraps modulo 2^32 like any RTP time.
  put32(&p[4], static_cast<std::uint32_t>(t - sync_lead));
  put64(&p[8], ntp);
  put32(&p[16], static_cast<std::uint32_t>(t));
  return p;
}

std::uint64_t ntp_now() {
  const auto& b = base();
  const auto elapsed =
      std::max(std::chrono::nanoseconds(0), std::chrono::steady_clock::now() - b.instant);
  const auto total = b.since_epoch + elapsed;
  const std::uint64_t ns = static_cast<std::uint64_t>(total.count());
  // Moves the count from the Unix epoch of 1970 to the NTP epoch of 1900.
  const std::uint64_t seconds = ns / 1'000'000'000u + 2'208'988'800u;
  // The remainder is below 2^30, so the shift fits in 64 bits. Half a second, 500000000 ns, gives
  // 0x80000000.
  const std::uint64_t fraction = ((ns % 1'000'000'000u) << 32) / 1'000'000'000u;
  return seconds << 32 | (fraction & 0xffffffffu);
}

std::optional<std::array<std::uint8_t, 32>> timing_answer(std::span<const std::uint8_t> request) {
  // The mask ignores the marker bit, so 0xD2 and 0x52 both match. The size check covers the read
  // of bytes 24 to 31 below.
  if (request.size() < 32 || (request[1] & 0x7f) != 0x52) return std::nullopt;
  std::array<std::uint8_t, 32> a{};
  a[0] = 0x80;
  a[1] = 0xD3;
  a[3] = 7;
  // The requester's send time goes back to it, followed by our receive and transmit times.
  std::copy(request.begin() + 24, request.begin() + 32, a.begin() + 8);
  put64(&a[16], ntp_now());
  put64(&a[24], ntp_now());
  return a;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> resend_request(std::span<const std::uint8_t> request) {
  if (request.size() < 8 || (request[1] & 0x7f) != 0x55) return std::nullopt;
  const auto first = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
  const auto count = static_cast<std::uint16_t>(request[6] << 8 | request[7]);
  return std::pair{first, std::min(count, resend_count_cap)};
}

bool ResendBudget::spend(std::chrono::steady_clock::time_point now) {
  // The window starts at the spend that finds the old one over, and unused tokens are not carried
  // into it.
  if (now - window_ >= std::chrono::seconds(1)) {
    window_ = now;
    tokens_ = per_second_;
  }
  if (tokens_ <= 0) return false;
  --tokens_;
  return true;
}

std::thread spawn_timing(std::shared_ptr<Fd> socket, Ipv4 receiver, std::shared_ptr<std::atomic<bool>> stop) {
  return std::thread([socket = std::move(socket), receiver, stop = std::move(stop)]() mutable {
    std::array<std::uint8_t, 128> buffer;
    while (!stop->load()) {
      std::size_t size = 0;
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = ::recvfrom(socket->get(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
      // A receive that fails or times out also comes here and goes back to the stop check. No
      // timeout is set in this function, so the socket must bring its own or the thread could
      // block past stop. The receiver address is in host order.
      if (n < 0 || from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != receiver) continue;
      size = static_cast<std::size_t>(n);
      if (auto answer = timing_answer(std::span(buffer.data(), size)))
        ::sendto(socket->get(), answer->data(), answer->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from),
                 sizeof from);
    }
    socket.reset();
  });
}

std::thread spawn_control(std::shared_ptr<Fd> socket, Ipv4 receiver, std::shared_ptr<ResendBuffer> buffer,
                          std::shared_ptr<std::atomic<bool>> stop) {
  return std::thread([socket = std::move(socket), receiver, buffer = std::move(buffer), stop = std::move(stop)] {
    std::array<std::uint8_t, 128> datagram;
    // Lives as long as the thread, so the limit spans all requests and not each one.
    ResendBudget budget;
    while (!stop->load()) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = ::recvfrom(socket->get(), datagram.data(), datagram.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0 || from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != receiver) continue;
      // The sending lambda runs while the buffer's mutex is held, so it must not call push.
      serve_resend(std::span<const std::uint8_t>(datagram.data(), static_cast<std::size_t>(n)), *buffer, budget,
                   [&](std::span<const std::uint8_t> bytes) {
                     ::sendto(socket->get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                              reinterpret_cast<sockaddr*>(&from), sizeof from);
                   });
    }
  });
}

}  // namespace kal::core::sender::packets
