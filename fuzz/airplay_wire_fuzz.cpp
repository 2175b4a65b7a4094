// The AirPlay sender's readers of outside bytes, chosen by the first byte:
// 0, an mDNS datagram through Records and the receivers' rules; 1, an RTSP
// answer read after a request, then the input as a Transport value; 2, a
// timing or retransmit request. Properties: services have an SRV port and,
// with a subnet, only in-subnet addresses; an answer handed back has status
// 200 and a body within its Content-Length; a resend answers at most 128
// stored packets, each behind the 4-byte header.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/sender/device.hpp"
#include "core/sender/mdns.hpp"
#include "core/sender/packets.hpp"
#include "core/sender/rtsp.hpp"

namespace sender = kal::core::sender;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const sender::mdns::Subnet subnet{0x0a4d0001, 0xffffff00};
      sender::mdns::Records open, bound;
      open.read_packet(input, 0x0a4d0002);
      bound.read_packet(input, 0x0a4e0002, subnet);
      for (const auto& s : bound.services("_raop._tcp.local"))
        if (s.address && !subnet.holds(*s.address)) __builtin_trap();
      for (const auto& s : open.services("_raop._tcp.local")) {
        const auto d = sender::device::from_service(s);
        if (d && (d->port != s.port || !d->id.starts_with("airplay:"))) __builtin_trap();
      }
      (void)open.missing("_raop._tcp.local");
      break;
    }
    case 1: {
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
      // the request fits in the socket buffer; the answer is all there is
      for (std::size_t at = 0; at < input.size();) {
        const ssize_t n = ::send(pair[1], input.data() + at, input.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::shutdown(pair[1], SHUT_WR);
      auto rtsp = sender::rtsp::Rtsp::adopt(sender::Fd(pair[0]));
      if (rtsp) {
        auto answer = rtsp->request("OPTIONS", "*", {}, std::nullopt);
        if (answer && answer->status != 200) __builtin_trap();
        if (answer && answer->body.size() > (1u << 20)) __builtin_trap();
      }
      ::close(pair[1]);
      const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
      (void)sender::rtsp::transport_param(text, "server_port");
      break;
    }
    default: {
      (void)sender::packets::timing_answer(input);
      sender::packets::ResendBuffer buffer;
      for (std::uint16_t i = 0; i < 300; ++i) buffer.push(static_cast<std::uint16_t>(65400 + i), std::vector<std::uint8_t>{1, 2});
      sender::packets::ResendBudget budget;
      int sent = 0;
      const int served = sender::packets::serve_resend(input, buffer, budget, [&](std::span<const std::uint8_t> b) {
        if (b.size() != 6 || b[0] != 0x80 || b[1] != 0xD6) __builtin_trap();
        ++sent;
      });
      if (served != sent || served > 128) __builtin_trap();
    }
  }
  return 0;
}
