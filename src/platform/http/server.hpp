#pragma once
// The program's HTTP/1.1 servers: one listener on the Asio pool, sessions
// with a read deadline, size caps and keep-alive, a handler per request.
// Whatever a peer sends ends at most its own connection: a request the rules
// refuse gets its 4xx/5xx (request_parser.hpp) and the server goes on. Beast
// lives in server.cpp only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"
#include "platform/result.hpp"

namespace kal::platform::http {

// Runs on the blocking pool (platform::runtime), one request of a connection
// at a time, at most Options::max_handlers at once per server; it may read
// files and the database. An exception becomes a 500. It may still run for a
// request under way after stop() has returned, so what it uses must be its
// own (captured by value or shared).
using Handler = std::function<Response(const Request&)>;

struct Options {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the system picks a free one
  std::chrono::seconds read_timeout{30};    // one whole request, the first byte after a keep-alive included
  // A response that makes no progress this long is cut: file bodies go out
  // in chunks of 64 KiB, each given this long (renderers read at playback pace).
  std::chrono::seconds write_timeout{300};
  std::size_t header_limit = 16 * 1024;     // 431 past it
  std::size_t body_limit = 64 * 1024;       // 413 past it, with `body_limit_text`
  std::string body_limit_text = "Content Too Large";
  std::chrono::seconds drain_bound{30};  // open responses get this long after stop()
  // Handlers running at once; a request past it is answered 503.
  std::size_t max_handlers = 16;
  // Open connections, in all and from one address. Past a cap the oldest idle
  // connection (no request being answered) is closed to make room; a new one
  // is refused only when all are busy.
  std::size_t max_connections = 64;
  std::size_t max_per_peer = 32;
  // Answer 421 unless Host is exactly "<address>:<port>" (a page reached
  // through another name, DNS rebinding, never reads the server).
  bool check_host = false;
  // Answer 421 unless Host is an IP literal or "localhost" (request_parser.hpp).
  bool literal_host = false;
  bool reuse_address = false;  // SO_REUSEADDR before bind: a restart binds the same port at once
  int backlog = 128;
  // When set, a connection whose peer address ("10.0.0.2", "::1") it refuses
  // is closed at accept, before a byte is read. Runs on an I/O thread or a
  // thread of the blocking pool.
  std::function<bool(std::string_view peer)> accept_peer;
};

class Server {
 public:
  // Binds and listens before returning, then accepts on the Asio pool.
  // Errors: "bind: {}" (address, socket, bind or listen), "local_addr: {}",
  // with the system's text.
  static Result<std::unique_ptr<Server>> start(const Options& options, Handler handler);

  ~Server();  // stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;

  // The listener stops listening before returning, so new connections are
  // refused; the rest is handed to the I/O threads: idle connections are
  // closed, a response being sent finishes (its connection then closes), and
  // whatever is still open after drain_bound is closed. Never waits on them.
  // Idempotent; any thread.
  void stop();

  // stop() with `drain` as the bound, then waits until every connection has
  // closed (at most `drain` and a little more). Blocks: not for the window's
  // thread. A handler still running on the blocking pool is not waited for.
  void stop(std::chrono::milliseconds drain);

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace kal::platform::http
