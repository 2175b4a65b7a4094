#pragma once
// A TCP client on 127.0.0.1 that sends exactly the bytes it is given, for
// servers under hostile or malformed requests. Every read ends on a deadline.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/deadline.hpp"

namespace kal::test {

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; connected() tells whether it did.
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Whole bytes; false once the peer has closed or refused them.
  bool send(std::string_view bytes);
  // The next response's status line and head, and as much body as its
  // Content-Length says (none with `head_only`: the answer to a HEAD); ""
  // when the peer closed or `deadline` passed first.
  std::string response(std::chrono::milliseconds deadline = event_deadline, bool head_only = false);
  // Whether the peer closes the connection within `deadline`.
  bool closed_by_peer(std::chrono::milliseconds deadline = event_deadline);

 private:
  int fd_ = -1;
  std::string pending_;  // read past the last response
};

// The status code of a response text ("HTTP/1.1 404 …" gives 404); 0 for "".
int status_of(std::string_view response);

// One request on a fresh connection; the response, "" when none came.
std::string round_trip(std::uint16_t port, std::string_view request,
                     std::chrono::milliseconds deadline = event_deadline);

}  // namespace kal::test
