#pragma once
// The RTSP/1.0 connection to an AirPlay receiver: blocking requests with
// connect, read and write time-outs, and the worker thread that owns the
// connection once a session runs.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/network_player/interfaces.hpp"
#include "core/sender/fd.hpp"
#include "platform/result.hpp"

namespace kal::core::sender::rtsp {

using network_player::Ipv4;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Body {
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

struct Response {
  std::uint16_t status = 0;
  Headers headers;
  std::vector<std::uint8_t> body;
  // The first header of that name, ASCII case ignored.
  std::optional<std::string> header(std::string_view name) const;
};

// Byte reader of 8192 bytes over its own handle of the connection.
class Reader {
 public:
  Reader() = default;
  explicit Reader(Fd fd) : fd_(std::move(fd)) {}
  // One line up to and without its line feed; at the end of the stream what
  // came before it (possibly nothing).
  Result<std::string> line();
  Result<std::vector<std::uint8_t>> exact(std::size_t count);

 private:
  Result<bool> fill();  // false at the end of the stream
  Fd fd_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(8192);
  std::size_t begin_ = 0, end_ = 0;
};

class Rtsp {
 public:
  // TCP to address:port within 3 s; 5 s read and write time-outs, no delay.
  static Result<Rtsp> connect(Ipv4 address, std::uint16_t port);
  // Over an already connected stream (fuzzing): fixed identifiers.
  static Result<Rtsp> adopt(Fd stream);
  // Writes one request and reads its answer (the one with this request's
  // CSeq: older answers left by a timed-out request are dropped). Blocking.
  Result<Response> request(std::string_view method, std::optional<std::string> uri, const Headers& headers,
                           const std::optional<Body>& body);

  int native() const { return stream_.get(); }
  Ipv4 local_address() const { return local_; }

  std::string uri;
  std::string client_instance;
  std::string dacp_id;
  std::string active_remote;
  std::optional<std::string> session;
  std::uint32_t cseq = 0;

 private:
  Fd stream_;
  Reader reader_;
  Ipv4 local_ = 0;
};

// The decimal value of `name` in a Transport header, none when absent or
// not a 16-bit number.
std::optional<std::uint16_t> transport_param(std::string_view value, std::string_view name);

// Owns the connection on the thread "kalvestra-airplay-rtsp" and runs queued
// requests in order; waiting messages with one key are merged to the newest.
class Worker {
 public:
  static Result<Worker> spawn(Rtsp rtsp);
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&&) = delete;
  // Closes the queue, shuts the connection down, joins the thread.
  ~Worker();

  // Waits up to 6 s for the answer. Any thread.
  Result<Response> call(std::string method, Headers headers);
  // Queues without waiting; never reports. Any thread.
  void send(std::string method, std::string key, Headers headers, std::optional<Body> body, bool remember);
  // The failure text of the latest failed remembered message, cleared.
  std::optional<std::string> take_failure();

  struct Shared;

 private:
  Worker() = default;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  Fd socket_;
};

}  // namespace kal::core::sender::rtsp
