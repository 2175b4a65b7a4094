/*
 * Carries an RTSP conversation over one TCP connection and lets other threads use it through a
 * queue. Rtsp writes a request and reads until its answer comes, with Reader cutting the byte
 * stream into lines and counted bodies. Worker hands the Rtsp to a thread of its own, which takes
 * the whole queue as a batch and works through it in order. A call waits for its answer, while a
 * send returns at once, may be replaced by a later one with the same key, and can leave its
 * failure to be collected. Destroying the Worker closes the queue, shuts the socket down and joins
 * the thread.
 */
#include "core/sender/rtsp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fmt/format.h>
#include <random>
#include <system_error>
#include <variant>

#include "platform/log/log.hpp"
#include "core/sender/crypto.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::sender::rtsp {
namespace {

constexpr std::size_t body_cap = 1 << 20;
constexpr int stale_answers = 64;  // older answers dropped before giving up
// Longer than the 5-second socket timeout, so when nothing is queued ahead, a read that times out
// reports its own error first.
constexpr auto call_wait = std::chrono::seconds(6);

std::string system_text(int code) { return std::error_code(code, std::system_category()).message(); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A decimal number with one optional leading "+".
template <class T>
std::optional<T> decimal(std::string_view text) {
  // from_chars does not accept a plus sign itself.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used and fit the type: "200" passes, while "20x", and 70000 for a
  // 16-bit number, give none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    const auto n = platform::text::trailing_white_space(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

void set_timeouts(int fd) {
  // Applies to each single recv or send, not to a whole request. When it runs out, the call fails
  // with an error that the caller reports.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Small requests leave at once instead of waiting for earlier data to be acknowledged.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// The first match wins when a header is repeated.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (same_ascii(k, name)) return v;
  return std::nullopt;
}

// True when bytes were added, false when the peer has closed its side. Both callers empty the
// buffer first; with a full one, recv would be given no room and its 0 would look like the end of
// the stream.
Result<bool> Reader::fill() {
  if (begin_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
              buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buffer_.data() + end_, buffer_.size() - end_, 0);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return fail(system_text(errno));
  }
}

// The text up to the next newline, which is consumed but not returned; a carriage return before it
// stays. At the end of the stream it answers what it has, possibly nothing, and not an error.
Result<std::string> Reader::line() {
  std::string out;
  for (;;) {
    for (std::size_t i = begin_; i < end_; ++i) {
      if (buffer_[i] == '\n') {
        out.append(reinterpret_cast<const char*>(buffer_.data() + begin_), i - begin_);
        begin_ = i + 1;
        return out;
      }
    }
    // No newline yet: the part read so far is kept and the buffer emptied, so a line may span
    // several reads or exceed the buffer.
    out.append(reinterpret_cast<const char*>(buffer_.data() + begin_), end_ - begin_);
    begin_ = end_ = 0;
    auto more = fill();
    if (!more) return fail(more.error());
    if (!*more) return out;
  }
}

Result<std::vector<std::uint8_t>> Reader::exact(std::size_t count) {
  std::vector<std::uint8_t> out;
  out.reserve(count);
  while (out.size() < count) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      auto more = fill();
      if (!more) return fail(more.error());
      // Unlike in line, a stream that ends early is an error here, since the count was promised.
      if (!*more) return fail(system_text(ECONNRESET));
    }
    const std::size_t take = std::min(count - out.size(), end_ - begin_);
    out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
               buffer_.begin() + static_cast<std::ptrdiff_t>(begin_ + take));
    begin_ += take;
  }
  return out;
}

Result<Rtsp> Rtsp::connect(Ipv4 address, std::uint16_t port) {
  const auto refused = [&](int code) {
    return fail(fmt::format("connexion à {}:{} : {}", network_player::ipv4_text(address), port, system_text(code)));
  };
  // Non-blocking at first, so that the wait for the connection can be limited to 3 seconds by
  // poll.
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return refused(errno);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return refused(errno);
    pollfd p{fd.get(), POLLOUT, 0};
    int ready = 0;
    do ready = ::poll(&p, 1, 3000);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return refused(errno);
    if (ready == 0) return refused(ETIMEDOUT);
    // A socket also becomes ready when the connection was refused, so the outcome has to be read
    // from SO_ERROR.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return refused(error);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Back to blocking mode: otherwise recv would fail at once whenever no answer has arrived yet,
  // and the timeouts set next would have no effect.
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  set_timeouts(fd.get());
  sockaddr_in local{};
  socklen_t local_size = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return fail(system_text(errno));
  const std::uint64_t n = crypto::uuid_prefix();
  // A second descriptor of the same socket, so stream and reader each own one and can close it on
  // their own.
  Fd second(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!second) return fail(system_text(errno));
  Rtsp rtsp;
  rtsp.local_ = ntohl(local.sin_addr.s_addr);
  rtsp.stream_ = std::move(fd);
  rtsp.reader_ = Reader(std::move(second));
  // All four identifiers come from n. With n = 1 the URI ends in /1, the client instance is
  // 0000000000000001, the DACP-ID, n rotated left by 17 bits, is 0000000000020000, and
  // Active-Remote, the upper half, is 0.
  rtsp.uri = fmt::format("rtsp://{}/{}", network_player::ipv4_text(rtsp.local_), static_cast<std::uint32_t>(n));
  rtsp.client_instance = fmt::format("{:016X}", n);
  rtsp.dacp_id = fmt::format("{:016X}", n << 17 | n >> 47);
  rtsp.active_remote = fmt::format("{}", static_cast<std::uint32_t>(n >> 32));
  return rtsp;
}

// Wraps a stream that is already connected. Its timeouts and blocking mode stay as the caller set
// them.
Result<Rtsp> Rtsp::adopt(Fd stream) {
  Fd second(::fcntl(stream.get(), F_DUPFD_CLOEXEC, 0));
  if (!second) return fail(system_text(errno));
  Rtsp rtsp;
  rtsp.stream_ = std::move(stream);
  rtsp.reader_ = Reader(std::move(second));
  rtsp.uri = "rtsp://127.0.0.1/1";
  return rtsp;
}

Result<Response> Rtsp::request(std::string_view method, std::optional<std::string> given_uri, const Headers& headers,
                               const std::optional<Body>& body) {
  // Raised before anything is written, so a request that fails still uses up its number and a late
  // answer to it can be told from the next one's.
  const std::uint32_t sequence = ++cseq;
  std::string out = fmt::format("{} {} RTSP/1.0\r\nCSeq: {}\r\nUser-Agent: iTunes/7.6.2 (Windows; N;)\r\n", method,
                                given_uri ? *given_uri : uri, sequence);
  out += fmt::format("Client-Instance: {}\r\nDACP-ID: {}\r\nActive-Remote: {}\r\n", client_instance, dacp_id,
                     active_remote);
  if (session) out += fmt::format("Session: {}\r\n", *session);
  for (const auto& [k, v] : headers) out += fmt::format("{}: {}\r\n", k, v);
  if (body) out += fmt::format("Content-Type: {}\r\nContent-Length: {}\r\n", body->content_type, body->bytes.size());
  out += "\r\n";
  if (body) out.append(reinterpret_cast<const char*>(body->bytes.data()), body->bytes.size());
  const auto failed = [&](std::string_view why) { return fail(fmt::format("{} : {}", method, why)); };

  for (std::size_t written = 0; written < out.size();) {
    // May take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(stream_.get(), out.data() + written, out.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(system_text(errno));
    if (n == 0) return failed(system_text(EPIPE));
    written += static_cast<std::size_t>(n);
  }

  for (int answer = 0;; ++answer) {
    auto status_line = reader_.line();
    if (!status_line) return failed(status_line.error());
    const std::string_view trimmed = platform::text::trim(*status_line);
    const auto words = platform::text::split_white_space(trimmed);
    std::optional<std::uint16_t> status;
    // "RTSP/1.0 200 OK" gives 200. An empty line, as read when the peer has closed, fails the test
    // and ends the request.
    if (words.size() >= 2 && words[0].size() >= 5 && words[0].starts_with("RTSP/"))
      status = decimal<std::uint16_t>(words[1]);
    if (!status) return failed(fmt::format("réponse illisible : {}", trimmed));
    Response response;
    response.status = *status;
    for (;;) {
      auto line = reader_.line();
      if (!line) return failed(line.error());
      const std::string_view text = trim_end(*line);
      if (text.empty()) break;
      // Split at the first colon, so a value that holds colons itself stays whole.
      const auto colon = text.find(':');
      if (colon == std::string_view::npos) continue;
      response.headers.emplace_back(std::string(platform::text::trim(text.substr(0, colon))),
                                    std::string(platform::text::trim(text.substr(colon + 1))));
    }
    // The body is read before the CSeq is looked at, even for an answer that will be dropped; left
    // in the stream, it would be taken for the next status line.
    if (auto length = response.header("Content-Length")) {
      if (auto count = decimal<std::size_t>(*length); count && *count > 0) {
        auto bytes = reader_.exact(std::min(*count, body_cap));
        if (!bytes) return failed(bytes.error());
        response.body = std::move(*bytes);
      }
    }
    // An answer to an earlier request that timed out: read on to ours.
    const auto answered = response.header("CSeq");
    const auto number = answered ? decimal<std::uint32_t>(*answered) : std::nullopt;
    // When request 7 is waiting, an answer numbered 6 is passed over. One without a readable CSeq
    // counts as ours.
    if (number && *number < sequence && answer + 1 < stale_answers) continue;
    if (response.status != 200) return fail(fmt::format("{} refusé ({})", method, response.status));
    return response;
  }
}

// For "RTP/AVP/UDP;unicast;server_port=6001" and the name "server_port" this gives 6001. Names are
// compared with case, and a part whose value is not a 16-bit number is skipped, so a later part of
// the same name can still match.
std::optional<std::uint16_t> transport_param(std::string_view value, std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const auto semi = value.find(';', start);
    const auto part =
        platform::text::trim(value.substr(start, semi == std::string_view::npos ? semi : semi - start));
    if (part.size() > name.size() + 1 && part.starts_with(name) && part[name.size()] == '=')
      if (auto port = decimal<std::uint16_t>(part.substr(name.size() + 1))) return port;
    if (semi == std::string_view::npos) return std::nullopt;
    start = semi + 1;
  }
}

// One queued request: a Call has someone waiting on its promise, a Send has nobody. A Send without
// a uri goes to the session's own, its key names what it may be replaced by, and remember asks for
// its failure to be kept.
struct Job {
  struct Call {
    std::string method;
    Headers headers;
    std::promise<Result<Response>> reply;
  };
  struct Send {
    std::string method;
    std::optional<std::string> uri;
    Headers headers;
    std::optional<Body> body;
    std::string key;
    bool remember = false;
  };
  std::variant<Call, Send> kind;
};

// Owned jointly by the Worker and its thread. The first mutex guards jobs and closed, the second
// only the failure, and alive is atomic so that it can be read without a lock.
struct Worker::Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Job> jobs;
  bool closed = false;
  std::atomic<bool> alive{true};
  std::mutex failure_mutex;
  std::optional<std::string> failure;
};

namespace {

void run_batch(Rtsp& rtsp, Worker::Shared& shared, std::vector<Job>& batch) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (auto* call = std::get_if<Job::Call>(&batch[i].kind)) {
      call->reply.set_value(rtsp.request(call->method, std::nullopt, call->headers, std::nullopt));
      continue;
    }
    auto& send = std::get<Job::Send>(batch[i].kind);
    bool superseded = false;
    // Of three sends with one key in a batch, just the last goes out. Calls are not compared and
    // form no barrier: a send queued before a call is still dropped for one with the same key
    // after it.
    for (std::size_t j = i + 1; j < batch.size() && !superseded; ++j)
      if (auto* later = std::get_if<Job::Send>(&batch[j].kind)) superseded = later->key == send.key;
    if (superseded) continue;
    auto answer = rtsp.request(send.method, send.uri, send.headers, send.body);
    if (answer) continue;
    log::debug("📡 AirPlay : {} sans succès ({})", send.method, answer.error());
    if (send.remember) {
      std::lock_guard lock(shared.failure_mutex);
      // A newer failure replaces one not yet collected.
      shared.failure = answer.error();
    }
  }
}

void worker_loop(Rtsp rtsp, std::shared_ptr<Worker::Shared> shared) {
  ::pthread_setname_np(::pthread_self(), "kalvestra-airp");
  for (;;) {
    std::vector<Job> batch;
    {
      std::unique_lock lock(shared->mutex);
      // Closing does not discard jobs: those still queued are taken as one more batch, and the
      // loop ends when it wakes to an empty queue.
      shared->ready.wait(lock, [&] { return shared->closed || !shared->jobs.empty(); });
      if (shared->jobs.empty()) break;
      while (!shared->jobs.empty()) {
        batch.push_back(std::move(shared->jobs.front()));
        shared->jobs.pop_front();
      }
    }
    // Runs without the queue's lock, so others can add jobs while this thread waits on the
    // network.
    run_batch(rtsp, *shared, batch);
  }
  shared->alive.store(false);
}

}  // namespace

Result<Worker> Worker::spawn(Rtsp rtsp) {
  Worker worker;
  // The thread will own the Rtsp, so the Worker keeps its own descriptor of the socket to be able
  // to shut it down from outside.
  worker.socket_ = Fd(::fcntl(rtsp.native(), F_DUPFD_CLOEXEC, 0));
  worker.shared_ = std::make_shared<Shared>();
  // std::thread throws when the system cannot start one; callers get a failed Result instead.
  try {
    worker.thread_ = std::thread(worker_loop, std::move(rtsp), worker.shared_);
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
  return worker;
}

// The order matters: closed is set under the lock so the waiting thread cannot miss it, then the
// shutdown breaks off a recv or send in progress, and only then comes the join, which could
// otherwise last until the socket's timeout. Shutdown acts on the connection itself, so it reaches
// the thread's descriptors too.
Worker::~Worker() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->ready.notify_all();
  if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

Result<Response> Worker::call(std::string method, Headers headers) {
  if (!shared_ || !shared_->alive.load()) return fail("connexion fermée");
  std::promise<Result<Response>> reply;
  auto answer = reply.get_future();
  // The method is moved into the job below, but the error texts still need it.
  const std::string name = method;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return fail("connexion fermée");
    shared_->jobs.push_back(Job{Job::Call{std::move(method), std::move(headers), std::move(reply)}});
  }
  shared_->ready.notify_one();
  // The wait includes time spent behind other jobs. Giving up does not withdraw the job: the
  // request may still be sent, and its answer then goes to a promise nobody reads.
  if (answer.wait_for(call_wait) != std::future_status::ready) return fail(fmt::format("{} : pas de réponse", name));
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(fmt::format("{} : pas de réponse", name));
  }
}

// Queues the request and returns; once the worker is closed, it is dropped without notice. The key
// decides which queued sends replace each other, so requests that must all go out need different
// keys.
void Worker::send(std::string method, std::string key, Headers headers, std::optional<Body> body, bool remember) {
  if (!shared_ || !shared_->alive.load()) return;
  std::optional<std::string> uri;
  // OPTIONS asks about the server as a whole, not about the session's URI.
  if (method == "OPTIONS") uri = "*";
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
    shared_->jobs.push_back(
        Job{Job::Send{std::move(method), std::move(uri), std::move(headers), std::move(body), std::move(key), remember}});
  }
  shared_->ready.notify_one();
}

// Hands out the kept failure once and clears it, so the next call answers none until another
// remembered send fails.
std::optional<std::string> Worker::take_failure() {
  if (!shared_) return std::nullopt;
  std::lock_guard lock(shared_->failure_mutex);
  return std::exchange(shared_->failure, std::nullopt);
}

}  // namespace kal::core::sender::rtsp
