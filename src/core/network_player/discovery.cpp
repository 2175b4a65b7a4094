/*
 * Sets a UDP socket up with plain system calls, then hands it to Asio. Until assign succeeds the
 * descriptor belongs to open_socket and each failing step closes it; after that the returned
 * socket owns it.
 */
#include "core/network_player/discovery.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime/asio.hpp"

namespace kal::core::network_player::discovery {

std::expected<boost::asio::ip::udp::socket, std::error_code> open_socket(Ipv4 local) {
  const auto error = [] { return std::unexpected(std::error_code(errno, std::system_category())); };
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return error();
  const auto fail = [&] {
    // errno is read before close, which may overwrite it.
    auto e = error();
    ::close(fd);
    return e;
  };
  in_addr interface_address{};
  interface_address.s_addr = htonl(local);
  // Binding sets the source address but not the way out, so the multicast interface is chosen
  // separately.
  if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface_address, sizeof interface_address) != 0)
    return fail();
  const unsigned char ttl = 2;
  if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) return fail();
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(local);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) return fail();
  // The current flags are read first and kept, since F_SETFL replaces the whole set.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) return fail();
  boost::asio::ip::udp::socket socket(platform::runtime::io());
  boost::system::error_code ec;
  socket.assign(boost::asio::ip::udp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::unexpected(std::error_code(ec.value(), std::system_category()));
  }
  return socket;
}

}  // namespace kal::core::network_player::discovery
