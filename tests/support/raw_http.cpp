/*
 * Exchanges raw HTTP bytes over one loopback socket. The constructor leaves fd_ at -1 when
 * connecting fails, and the I/O methods test for that first. response gathers bytes in pending_
 * until a whole head and body are there, then cuts off that one response, so the start of the next
 * waits for a later call.
 */
#include "support/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cerrno>

namespace kal::test {
namespace {

using Clock = std::chrono::steady_clock;

// The Content-Length of a head, 0 when absent.
std::size_t content_length(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break ties the match to the start of a header line; 17 is the length of this
  // search text, so pos lands just after the colon.
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  std::size_t pos = at + 17;
  while (pos < lower.size() && lower[pos] == ' ') ++pos;
  std::size_t value = 0;
  // from_chars leaves value at 0 when no digits follow or the number does not fit.
  std::from_chars(lower.data() + pos, lower.data() + lower.size(), value);
  return value;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string RawConnection::response(std::chrono::milliseconds deadline, bool head_only) {
  if (fd_ < 0) return "";
  const auto end = Clock::now() + deadline;
  std::string& data = pending_;
  for (;;) {
    const auto head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      // head_end + 2 keeps the line break of the last header. With the blank line found at 40 and
      // Content-Length 5, the response is 40 + 4 + 5 = 49 bytes.
      const std::size_t total =
          head_end + 4 + (head_only ? 0 : content_length(std::string_view(data).substr(0, head_end + 2)));
      if (data.size() >= total) {
        std::string out = data.substr(0, total);
        data.erase(0, out.size());
        return out;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Bytes of an incomplete response stay in pending_ when time runs out, so a later call can go
    // on from them.
    if (left.count() <= 0) return "";
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "";
    char buffer[16 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// Data that still arrives is dropped without entering pending_, so a later response() cannot
// return it. The deadline covers the whole wait, not each read.
bool RawConnection::closed_by_peer(std::chrono::milliseconds deadline) {
  if (fd_ < 0) return true;
  const auto end = Clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // end of stream or reset
  }
}

int status_of(std::string_view response) {
  // "HTTP/1.1 404" is exactly 12 characters, with the code at offsets 9 to 11.
  if (response.size() < 12 || !response.starts_with("HTTP/")) return 0;
  int status = 0;
  std::from_chars(response.data() + 9, response.data() + 12, status);
  return status;
}

std::string round_trip(std::uint16_t port, std::string_view request, std::chrono::milliseconds deadline) {
  RawConnection connection(port);
  // send also fails on a connection that was never made, so this covers a refused connect.
  if (!connection.send(request)) return "";
  return connection.response(deadline);
}

}  // namespace kal::test
