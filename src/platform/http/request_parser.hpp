#pragma once
// What the bytes of one request come to, decided in one place for every
// server of the program: a request for the handler, or the answer the server
// gives itself before the connection closes. Free of Beast.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace kal::platform::http {

struct RequestLimits {
  std::size_t header_limit = 16 * 1024;  // request line and fields
  std::size_t body_limit = 64 * 1024;    // 413 past it
  // Unless empty, Host must be exactly this ("127.0.0.1:8080") or 421.
  std::string expected_host;
  // Host must be an IP literal or "localhost", a port allowed, or 421: a
  // name that some DNS answer points at us never reads the server.
  bool literal_host = false;
};

struct Verdict {
  enum class Kind {
    request,     // `request` goes to the handler
    refused,     // the server answers `status` itself, then closes
    incomplete,  // more bytes are needed
    closed,      // the peer is gone (or timed out): close without an answer
  };
  Kind kind = Kind::incomplete;
  Request request;
  unsigned status = 0;      // for `refused`: 400, 405-free codes 413, 414, 421, 431, 505
  bool keep_alive = false;  // for `request`: the connection may serve another one
  unsigned version = 11;    // 10 or 11: the version to answer in
  std::size_t used = 0;     // bytes of `bytes` that the request took (parse_request)
};

// Whether a Host value is "localhost", a dotted IPv4 address or a bracketed
// IPv6 address, each with an optional ":port" (1 to 65535). Pure.
bool is_literal_host(std::string_view host);

// The verdict on the first request found in `bytes`, as a connection that
// received exactly these bytes and then nothing (`peer_done`: the peer closed)
// would reach it. Pure; for tests and fuzzing, the server runs the same rules.
Verdict parse_request(std::string_view bytes, const RequestLimits& limits, bool peer_done = false);

}  // namespace kal::platform::http
