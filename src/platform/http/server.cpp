#include "platform/http/server.hpp"

#include <fmt/core.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/http/request_rules.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/asio.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::platform::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

constexpr std::size_t file_chunk = 64 * 1024;
// A file body goes from the page cache to the socket by sendfile, this much a
// call and at most `sendfile_turn` before the I/O thread serves another
// connection.
constexpr std::size_t sendfile_chunk = 4 * 1024 * 1024;
constexpr std::size_t sendfile_turn = 16 * 1024 * 1024;
// How long the thread that answered a kept connection waits for its next request.
constexpr auto next_request_wait = std::chrono::milliseconds(2);
constexpr auto next_request_spin = std::chrono::microseconds(50);
// A connection's read buffer from the start: a control point's SOAP request
// (about 1 KB) comes in one read, where the smallest buffer took two.
constexpr std::size_t first_read = 4096;

// What the registry knows of a connection, written by its session.
struct Track {
  std::atomic<bool> busy{false};           // a request is being answered
  std::atomic<std::int64_t> since{0};      // steady clock of the last request's end, or of the accept
  std::atomic<bool> evicted{false};        // closed to make room
};

std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

constexpr auto linger_bound = std::chrono::seconds(2);   // reading what a refused peer still sends
constexpr std::size_t linger_bytes = 4 * 1024 * 1024;

std::string_view reason(unsigned status) {
  switch (status) {
    case 400: return "Bad Request";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 503:
      return "Service Unavailable";
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

class Session;

// Waits until `fd` is readable: asked without sleeping for
// next_request_spin first when `spin` (a client on the same machine answers
// within it, and the thread is not woken again), then asleep until
// `deadline`. False when nothing came in time.
bool wait_readable(int fd, bool spin, std::chrono::steady_clock::time_point deadline) {
  pollfd readable{fd, POLLIN, 0};
  const timespec now_only{0, 0};
  const auto spin_end = std::chrono::steady_clock::now() + next_request_spin;
  int ready = 0;
  while (spin && (ready = ::ppoll(&readable, 1, &now_only, nullptr)) == 0 &&
         std::chrono::steady_clock::now() < spin_end) {
  }
  if (ready != 0) return true;  // readable, or an error for the caller's next call to tell
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  return ::ppoll(&readable, 1, &wait, nullptr) != 0;
}

net::ip::address address_of(const sockaddr_storage& from) {
  if (from.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
    return net::ip::address_v4(ntohl(in->sin_addr.s_addr));
  }
  if (from.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
    net::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
    return net::ip::address_v6(bytes);
  }
  return {};
}

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Impl> {
  Impl(Options o, Handler h) : options(std::move(o)), handler(std::move(h)) {
    limits.header_limit = options.header_limit;
    limits.body_limit = options.body_limit;
  }

  Options options;
  Handler handler;
  RequestLimits limits;  // expected_host set once bound
  tcp protocol = tcp::v4();
  std::uint16_t port = 0;
  int listen_fd = -1;
  std::atomic<bool> stopping{false};
  // Held shared while a thread of the blocking pool accepts from listen_fd
  // itself, exclusively while the acceptor closes it.
  std::shared_mutex listen_use;
  bool listener_open = true;  // under listen_use
  std::atomic<bool> listener_watched{false};  // a pool thread waits on the listener
  net::strand<net::io_context::executor_type> strand = net::make_strand(runtime::io());
  tcp::acceptor acceptor{strand};
  net::steady_timer retry{strand};
  net::steady_timer drain{strand};

  struct Entry {
    std::uint64_t id;
    net::ip::address peer;
    std::shared_ptr<Track> track;
    std::weak_ptr<Session> session;
  };
  std::mutex mutex;  // guards entries, next_id and logged
  std::condition_variable gone;  // an entry left
  std::vector<Entry> entries;
  std::atomic<std::size_t> handlers{0};  // running on the blocking pool
  std::uint64_t next_id = 1;
  std::vector<std::string> logged;

  void accept();
  std::shared_ptr<Session> take(int fd, const net::ip::address& peer);
  std::shared_ptr<Session> next_connection_here();
  bool admit(const std::shared_ptr<Session>& session, std::uint64_t id, const net::ip::address& peer,
             const std::shared_ptr<Track>& track);
  void forget(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
    }
    gone.notify_all();
  }
  void begin_stop(std::chrono::milliseconds drain_for);
  std::vector<std::shared_ptr<Session>> live() {
    std::vector<std::weak_ptr<Session>> weak;
    {
      std::lock_guard lock(mutex);
      for (const auto& e : entries) weak.push_back(e.session);
    }
    std::vector<std::shared_ptr<Session>> out;  // locked outside the mutex: a last drop runs forget()
    for (const auto& w : weak)
      if (auto p = w.lock()) out.push_back(std::move(p));
    return out;
  }
  // The first error of each kind is logged; the rest would let any peer fill the log.
  void note(const std::string& kind, std::string_view detail) {
    {
      std::lock_guard lock(mutex);
      if (std::find(logged.begin(), logged.end(), kind) != logged.end() || logged.size() >= 64) return;
      logged.push_back(kind);
    }
    log::warn("🌐 HTTP {} (port {}) : {}", kind, port, detail);
  }
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server::Impl> server, std::uint64_t id,
          std::shared_ptr<Track> track, std::string peer)
      : stream_(std::move(socket)),
        server_(std::move(server)),
        id_(id),
        track_(std::move(track)),
        peer_(std::move(peer)) {
    buffer_.reserve(first_read);
  }
  ~Session() { server_->forget(id_); }

  // A control point sends its first request with the connection: a thread
  // of the blocking pool reads and answers it, without a hop from an I/O thread.
  void start() {
    runtime::spawn_blocking([self = shared_from_this()] { serve_here(self); });
  }

  // On the blocking pool: the connection's requests while they come; then,
  // when this thread closed it after a whole answer, the next connection
  // the listener takes at once (a client that opens one for each request),
  // and so on.
  static void serve_here(std::shared_ptr<Session> session) {
    while (session) {
      auto first = session->next_request_here();
      if (!first || !session->answer(std::move(first->request), first->keep_alive)) return;
      const std::shared_ptr<Server::Impl> server = session->server_;
      session.reset();
      session = server->next_connection_here();
    }
  }
  // The server stops: an idle connection closes now, a busy one after its response.
  void stop() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->track_->busy) self->close();
    });
  }
  void close_now() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }
  // Closes at once, dropping what the kernel still holds for the peer: a
  // reader at playback pace may have megabytes of ours buffered.
  void abort_now() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      std::lock_guard lock(self->send_mutex_);
      beast::error_code ec;
      if (self->stream_.socket().is_open())
        self->stream_.socket().set_option(net::socket_base::linger(true, 0), ec);
      self->stream_.close();
    });
  }

 private:
  void read() {
    if (server_->stopping) return close();
    track_->busy = false;
    track_->since = now_ticks();
    parser_.emplace();
    rules::prepare(*parser_, server_->limits);
    read_on();
  }

  // The request under way: the parser keeps what it has taken, the buffer
  // what it has not.
  void read_on() {
    stream_.expires_after(server_->options.read_timeout);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->guarded([&] { self->on_read(ec); });
    });
  }

  // Whatever goes wrong while answering ends this connection only.
  template <class F>
  void guarded(F&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      server_->note("exception", e.what());
      close();
    } catch (...) {
      server_->note("exception", "unknown");
      close();
    }
  }

  void on_read(beast::error_code ec) {
    const auto data = buffer_.data();
    const std::string_view received(static_cast<const char*>(data.data()), data.size());
    Verdict verdict = rules::decide(ec, *parser_, received, server_->limits);
    track_->busy = true;
    switch (verdict.kind) {
      case Verdict::Kind::incomplete:
      case Verdict::Kind::closed:
        return close();
      case Verdict::Kind::refused: {
        server_->note(std::to_string(verdict.status), ec ? ec.message() : std::string(reason(verdict.status)));
        version_ = 11;
        const std::string text =
            verdict.status == 413 ? server_->options.body_limit_text : std::string(reason(verdict.status));
        return reply(text_response(verdict.status, text), After::linger);
      }
      case Verdict::Kind::request:
        break;
    }
    version_ = verdict.version;
    if (server_->stopping) return close();
    const bool keep_alive = verdict.keep_alive;
    if (!take_handler()) {
      server_->note("503", "too many requests at once");
      return reply(text_response(503, "Service Unavailable"), keep_alive ? After::next : After::close);
    }
    auto request = std::make_shared<Request>(std::move(verdict.request));
    runtime::spawn_blocking([self = shared_from_this(), request, keep_alive] {
      self->answer(std::move(*request), keep_alive);
    });
  }

  bool take_handler() {
    if (server_->handlers.fetch_add(1) < server_->options.max_handlers) return true;
    server_->handlers.fetch_sub(1);
    return false;
  }

  // On the blocking pool, holding a handler slot: answers `request`, then the
  // requests that follow it on the connection within next_request_wait. A
  // text answer leaves from this thread; a file, a HEAD and what the socket
  // does not take at once go by the session's strand. True when the last
  // answer went out whole and this thread closed the connection.
  bool answer(Request request, bool keep_alive) {
    for (;;) {
      request.peer = peer_;
      Response response;
      try {
        response = server_->handler(request);
      } catch (const std::exception& e) {
        server_->note("500", e.what());
        response = text_response(500, "Internal Server Error");
      } catch (...) {
        response = text_response(500, "Internal Server Error");
      }
      server_->handlers.fetch_sub(1);
      if (request.method == "HEAD" && !response.head_length) {
        response.head_length = response.file ? response.file->length : response.body.size();
        response.file.reset();
        response.body.clear();
      }
      const After after = keep_alive && !server_->stopping ? After::next : After::close;
      if (response.file || response.head_length) {
        auto held = std::make_shared<Response>(std::move(response));
        net::post(stream_.get_executor(), [self = shared_from_this(), held, after] {
          self->guarded([&] { self->reply(std::move(*held), after); });
        });
        return false;
      }
      const Sent sent = send_now(text_message(std::move(response), after), after);
      if (sent != Sent::kept) return sent == Sent::closed;
      auto next = next_request_here();
      if (!next) return false;
      request = std::move(next->request);
      keep_alive = next->keep_alive;
    }
  }

  // Called on the blocking pool once an answer went out whole on a kept
  // connection. A control point usually sends its next request at once (a
  // renderer pages a listing), so this thread waits for it a moment and
  // reads it itself: the answer then needs no hop to an I/O thread and back.
  // A whole request that the rules take and a free handler slot are
  // returned; anything else (nothing in time, a part, a refusal, the peer
  // gone) is handed to the session's strand as it stands, the bytes read
  // kept in the buffer and the parser's state with them.
  std::optional<Verdict> next_request_here() {
    track_->busy = false;
    track_->since = now_ticks();
    parser_.emplace();
    rules::prepare(*parser_, server_->limits);
    const auto deadline = std::chrono::steady_clock::now() + next_request_wait;
    beast::error_code ec;
    bool complete = false;  // read to the request's end or to an error
    int fd = -1;
    for (int round = 0; round < 64; ++round) {
      {
        std::lock_guard lock(send_mutex_);
        if (!stream_.socket().is_open()) return std::nullopt;  // closed meanwhile
        fd = stream_.socket().native_handle();
        beast::error_code mode;
        stream_.socket().non_blocking(true, mode);  // sync reads only; async ones are unaffected
        if (mode) break;
        bhttp::read(stream_.socket(), buffer_, *parser_, ec);
      }
      if (ec != net::error::would_block) {
        complete = true;
        break;
      }
      if (!wait_readable(fd, round == 0, deadline)) break;  // nothing in time
    }
    if (complete && !ec && !server_->stopping) {
      const auto data = buffer_.data();
      const std::string_view received(static_cast<const char*>(data.data()), data.size());
      Verdict verdict = rules::decide(ec, *parser_, received, server_->limits);
      if (verdict.kind == Verdict::Kind::request && take_handler()) {
        track_->busy = true;
        version_ = verdict.version;
        return verdict;
      }
    }
    net::post(stream_.get_executor(), [self = shared_from_this(), ec, complete] {
      self->guarded([&] {
        if (!self->stream_.socket().is_open()) return;
        if (complete) return self->on_read(ec);
        if (self->server_->stopping) return self->close();
        self->read_on();
      });
    });
    return std::nullopt;
  }

  enum class After { next, close, linger };

  template <class Message>
  void fill(Message& message, const Response& response, After after) const {
    message.version(version_);
    message.result(response.status);
    message.keep_alive(after == After::next);
    for (const auto& [name, value] : response.fields) message.set(name, value);
  }

  bhttp::response<bhttp::string_body> text_message(Response response, After after) const {
    bhttp::response<bhttp::string_body> message;
    fill(message, response, after);
    message.body() = std::move(response.body);
    message.prepare_payload();
    return message;
  }

  void reply(Response response, After after) {
    if (response.file) {
      send_file(std::move(response), after);
    } else if (response.head_length) {
      bhttp::response<bhttp::empty_body> message;
      fill(message, response, after);
      message.content_length(*response.head_length);
      send(std::move(message), after);
    } else {
      send(text_message(std::move(response), after), after);
    }
  }

  // Called on the blocking pool with the handler's answer: what the socket
  // takes at once is written from this thread, head and body in one
  // sendmsg, so the answer leaves without waiting for an I/O thread; the
  // rest (a full socket buffer) and what follows go by the session's strand.
  // No operation of the session runs meanwhile (none is started while a
  // handler runs); only abort_now may close the socket, under send_mutex_.
  // kept: the answer went out whole and the connection stays open with
  // nothing handed to the strand, the caller goes on with it; closed: it
  // went out whole and the connection is closed; handed: the strand has it.
  enum class Sent { kept, closed, handed };
  Sent send_now(bhttp::response<bhttp::string_body> message, After after) {
    struct Out {
      bhttp::response<bhttp::string_body> message;
      std::optional<bhttp::response_serializer<bhttp::string_body>> serializer;
    };
    auto out = std::make_shared<Out>();
    out->message = std::move(message);
    out->serializer.emplace(out->message);
    bool failed = false;
    {
      std::lock_guard lock(send_mutex_);
      const int fd = stream_.socket().is_open() ? stream_.socket().native_handle() : -1;
      failed = fd < 0;
      while (!failed && !out->serializer->is_done()) {
        std::size_t offered = 0;
        ssize_t sent = 0;
        int error = 0;
        beast::error_code ec;
        out->serializer->next(ec, [&](beast::error_code&, const auto& buffers) {
          iovec parts[16];
          std::size_t count = 0;
          for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < 16;
               ++it) {
            const net::const_buffer b = *it;
            if (b.size() == 0) continue;
            parts[count++] = iovec{const_cast<void*>(b.data()), b.size()};
            offered += b.size();
          }
          msghdr m{};
          m.msg_iov = parts;
          m.msg_iovlen = count;
          do sent = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
          while (sent < 0 && errno == EINTR);
          if (sent < 0) error = errno;
        });
        if (ec) {
          failed = true;
          break;
        }
        if (sent < 0) {
          failed = error != EAGAIN && error != EWOULDBLOCK;
          break;
        }
        out->serializer->consume(static_cast<std::size_t>(sent));
        if (static_cast<std::size_t>(sent) < offered) break;  // the socket's buffer is full
      }
    }
    if (!failed && out->serializer->is_done()) {
      if (after == After::next && !server_->stopping) return Sent::kept;
      close();
      return Sent::closed;
    }
    net::post(stream_.get_executor(), [self = shared_from_this(), out, after, failed] {
      self->guarded([&] {
        if (failed || !self->stream_.socket().is_open()) return self->close();
        if (out->serializer->is_done()) return self->after_write(after);
        self->stream_.expires_after(self->server_->options.write_timeout);
        bhttp::async_write(self->stream_, *out->serializer, [self, out, after](beast::error_code ec, std::size_t) {
          self->guarded([&] {
            if (ec) return self->close();
            self->after_write(after);
          });
        });
      });
    });
    return Sent::handed;
  }

  void after_write(After after) {
    if (after == After::linger) return linger();
    if (after == After::close || server_->stopping) return close();
    read();
  }

  template <class Message>
  void send(Message&& message, After after) {
    auto held = std::make_shared<std::decay_t<Message>>(std::move(message));
    stream_.expires_after(server_->options.write_timeout);
    bhttp::async_write(stream_, *held, [self = shared_from_this(), held, after](beast::error_code ec, std::size_t) {
      self->guarded([&] {
        if (ec) return self->close();
        self->after_write(after);
      });
    });
  }

  // A file body: the head, then chunks read on the blocking pool, the next
  // one read while the current one is written.
  struct FileOut {
    bhttp::response<bhttp::buffer_body> message;
    std::optional<bhttp::response_serializer<bhttp::buffer_body>> serializer;
    FileSlice slice;
    std::uint64_t read_at = 0;
    std::uint64_t to_read = 0;
    std::uint64_t to_write = 0;
    std::vector<char> buffers[2];
    int next = 0;
    std::optional<std::pair<int, std::size_t>> ready;  // read, not written yet
    bool writing = false;
    bool reading = false;
    bool chunked = false;   // sendfile refused: chunks read on the blocking pool
    bool sent_any = false;  // sendfile has sent bytes of the body
    bool corked = false;    // the head held back to leave with the body's first bytes
    After after = After::close;
  };

  void send_file(Response response, After after) {
    out_ = std::make_unique<FileOut>();
    FileOut& out = *out_;
    out.after = after;
    out.slice = std::move(*response.file);
    out.read_at = out.slice.offset;
    out.to_read = out.to_write = out.slice.length;
    out.message.version(version_);
    out.message.result(response.status);
    out.message.keep_alive(after == After::next);
    for (const auto& [name, value] : response.fields) out.message.set(name, value);
    out.message.content_length(out.slice.length);
    out.message.body().data = nullptr;
    out.message.body().size = 0;
    out.message.body().more = out.to_write > 0;
    out.serializer.emplace(out.message);
    out.writing = true;
    stream_.expires_after(server_->options.write_timeout);
    if (out.to_write == 0) {
      bhttp::async_write(stream_, *out.serializer,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           self->guarded([&] { self->file_done(ec); });
                         });
      return;
    }
    set_cork(true);
    bhttp::async_write_header(stream_, *out.serializer,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                self->guarded([&] {
                                  if (ec) return self->close();
                                  self->out_->writing = false;
                                  self->send_body();
                                });
                              });
  }

  void set_cork(bool on) {
    if (!out_ || out_->corked == on) return;
    const int value = on ? 1 : 0;
    if (::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0)
      out_->corked = on;
  }

  // The body by sendfile while the kernel takes it; the chunked reads of
  // read_next and pump when the file or the socket cannot be sent from
  // (the first call fails with EINVAL or ENOSYS).
  void send_body() {
    FileOut& out = *out_;
    if (out.chunked) {
      set_cork(false);
      read_next();
      return pump();
    }
    const int socket = stream_.socket().native_handle();
    beast::error_code ec;
    if (!stream_.socket().native_non_blocking()) stream_.socket().native_non_blocking(true, ec);
    if (ec) {
      out.chunked = true;
      return send_body();
    }
    std::size_t this_turn = 0;
    while (out.to_write > 0) {
      auto at = static_cast<off_t>(out.read_at);
      const std::size_t want = out.to_write < sendfile_chunk ? static_cast<std::size_t>(out.to_write) : sendfile_chunk;
      // A part not in the page cache would block this thread on the disk
      // (a cold or sleeping drive): the rest goes by the pool's reads.
      if (!in_page_cache(out.slice.fd.get(), at, want)) {
        out.chunked = true;
        return send_body();
      }
      const ssize_t n = ::sendfile(socket, out.slice.fd.get(), &at, want);
      set_cork(false);
      if (n > 0) {
        out.sent_any = true;
        out.read_at += static_cast<std::uint64_t>(n);
        out.to_write -= static_cast<std::uint64_t>(n);
        out.to_read = out.to_write;
        this_turn += static_cast<std::size_t>(n);
        if (this_turn >= sendfile_turn && out.to_write > 0) {
          net::post(stream_.get_executor(), [self = shared_from_this()] {
            self->guarded([&] {
              if (self->out_ && self->stream_.socket().is_open()) self->send_body();
            });
          });
          return;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return wait_writable();
      if (n < 0 && !out.sent_any && (errno == EINVAL || errno == ENOSYS)) {
        out.chunked = true;
        return send_body();
      }
      // An error, or the file shrank under us.
      server_->note("read", "a file body could not be read whole");
      return close();
    }
    file_done({});
  }

  // Whether the first and last byte of a part are cached, asked without
  // waiting for the disk; a file that cannot tell counts as cached.
  static bool in_page_cache(int fd, off_t at, std::size_t length) {
    for (const off_t probe : {at, at + static_cast<off_t>(length) - 1}) {
      char byte;
      iovec one{&byte, 1};
      ssize_t n;
      do n = ::preadv2(fd, &one, 1, probe, RWF_NOWAIT);
      while (n < 0 && errno == EINTR);
      if (n < 0 && errno == EAGAIN) return false;
    }
    return true;
  }

  // Waits until the socket takes more, at most write_timeout.
  void wait_writable() {
    wait_timer_.expires_after(server_->options.write_timeout);
    wait_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();  // no progress in time: cut
    });
    stream_.socket().async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
      self->wait_timer_.cancel();
      self->guarded([&] {
        if (ec || !self->out_) return self->close();
        self->send_body();
      });
    });
  }

  void read_next() {
    FileOut& out = *out_;
    if (out.reading || out.to_read == 0) return;
    out.reading = true;
    const int index = out.next;
    out.next ^= 1;
    const std::size_t want = out.to_read < file_chunk ? static_cast<std::size_t>(out.to_read) : file_chunk;
    const std::uint64_t at = out.read_at;
    out.read_at += want;
    out.to_read -= want;
    out.buffers[index].resize(file_chunk);
    char* data = out.buffers[index].data();
    const int fd = out.slice.fd.get();
    runtime::spawn_blocking([self = shared_from_this(), index, want, at, data, fd] {
      std::size_t got = 0;
      bool failed = false;
      while (got < want) {
        const ssize_t n = ::pread(fd, data + got, want - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // an error, or the file shrank under us
          failed = true;
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      net::post(self->stream_.get_executor(), [self, index, got, failed] {
        self->guarded([&] {
          if (!self->out_) return;
          self->out_->reading = false;
          if (failed) {
            self->server_->note("read", "a file body could not be read whole");
            return self->close();
          }
          self->out_->ready = std::pair{index, got};
          self->pump();
        });
      });
    });
  }

  void pump() {
    FileOut& out = *out_;
    if (out.writing || !out.ready || !stream_.socket().is_open()) return;
    const auto [index, n] = *out.ready;
    out.ready.reset();
    out.to_write -= n;
    out.message.body().data = out.buffers[index].data();
    out.message.body().size = n;
    out.message.body().more = true;
    out.writing = true;
    read_next();
    stream_.expires_after(server_->options.write_timeout);
    bhttp::async_write(
        stream_, *out.serializer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          self->guarded([&] {
            if (ec && ec != bhttp::error::need_buffer) return self->close();
            FileOut& o = *self->out_;
            o.writing = false;
            if (o.to_write > 0) return self->pump();
            o.message.body().data = nullptr;
            o.message.body().size = 0;
            o.message.body().more = false;
            o.writing = true;
            self->stream_.expires_after(self->server_->options.write_timeout);
            bhttp::async_write(self->stream_, *o.serializer, [self](beast::error_code last, std::size_t) {
              self->guarded([&] { self->file_done(last); });
            });
          });
        });
  }

  void file_done(beast::error_code ec) {
    set_cork(false);
    const After after = out_->after;
    out_.reset();
    if (ec) return close();
    if (after == After::close || server_->stopping) return close();
    read();
  }

  // A refused peer may still be sending: its bytes are read and dropped for a
  // while, so that closing with unread data does not reset the answer away.
  void linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    stream_.expires_after(linger_bound);
    drain_some();
  }
  void drain_some() {
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= linger_bytes) return self->close();
      self->drain_some();
    });
  }

  void close() {
    std::lock_guard lock(send_mutex_);
    if (!stream_.socket().is_open()) return;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<rules::Parser> parser_;
  std::shared_ptr<Server::Impl> server_;
  std::uint64_t id_;
  std::shared_ptr<Track> track_;
  std::string peer_;
  std::unique_ptr<FileOut> out_;
  net::steady_timer wait_timer_{stream_.get_executor()};
  unsigned version_ = 11;
  std::mutex send_mutex_;  // a direct send (send_now) against a close of the socket
  std::size_t drained_ = 0;
  char scratch_[4096];
};

}  // namespace

// Takes the connection unless the caps are reached and nothing idle can make
// room: the oldest idle connection of the same peer goes first, then the
// oldest idle one of any peer.
bool Server::Impl::admit(const std::shared_ptr<Session>& session, std::uint64_t id, const net::ip::address& peer,
                         const std::shared_ptr<Track>& track) {
  std::vector<std::weak_ptr<Session>> victims;
  {
    std::lock_guard lock(mutex);
    const auto oldest_idle = [&](bool same_peer) {
      Entry* oldest = nullptr;
      for (auto& e : entries) {
        if (e.track->evicted || e.track->busy || (same_peer && e.peer != peer)) continue;
        if (!oldest || e.track->since < oldest->track->since) oldest = &e;
      }
      return oldest;
    };
    const auto count = [&](bool same_peer) {
      return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return !e.track->evicted && (!same_peer || e.peer == peer);
      }));
    };
    for (const bool same_peer : {true, false}) {
      const std::size_t cap = same_peer ? options.max_per_peer : options.max_connections;
      while (count(same_peer) >= cap) {
        Entry* victim = oldest_idle(same_peer);
        if (!victim) return false;
        victim->track->evicted = true;
        victims.push_back(victim->session);
      }
    }
    entries.push_back(Entry{id, peer, track, session});
  }
  for (const auto& v : victims)
    if (auto s = v.lock()) s->close_now();
  return true;
}

// The session of an accepted descriptor, admitted; none when the peer is
// refused or the caps are reached (the descriptor is closed).
std::shared_ptr<Session> Server::Impl::take(int fd, const net::ip::address& peer) {
  if (options.accept_peer && !options.accept_peer(peer.to_string())) {
    ::close(fd);
    note("peer", "a connection from outside the allowed networks was closed");
    return nullptr;
  }
  tcp::socket socket(net::make_strand(runtime::io()));
  beast::error_code assigned;
  socket.assign(protocol, fd, assigned);
  if (assigned) {
    ::close(fd);
    return nullptr;
  }
  // An answer goes out in one write: its last segment never waits for the
  // peer's acknowledgement of the one before.
  socket.set_option(tcp::no_delay(true), assigned);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex);
    id = next_id++;
  }
  auto track = std::make_shared<Track>();
  track->since = now_ticks();
  auto session =
      std::make_shared<Session>(std::move(socket), shared_from_this(), id, track, peer.to_string());
  if (!admit(session, id, peer, track)) {
    note("refused", "too many busy connections");
    return nullptr;  // the socket closes with the session
  }
  return session;
}

// On the blocking pool, by the thread that has just answered and closed a
// connection: a client that opens a connection for each request opens the
// next one at once, so this thread takes it from the listener itself within
// next_request_wait and answers it, without the hops through an I/O thread
// and back to the pool. One thread at a time watches the listener; a
// connection the I/O thread accepts first goes its usual way.
std::shared_ptr<Session> Server::Impl::next_connection_here() {
  if (stopping || listener_watched.exchange(true)) return nullptr;
  struct Unwatch {
    std::atomic<bool>& flag;
    ~Unwatch() { flag = false; }
  } unwatch{listener_watched};
  int fd = -1;
  sockaddr_storage from{};
  {
    std::shared_lock lock(listen_use);
    if (stopping || !listener_open) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + next_request_wait;
    for (int round = 0; round < 64; ++round) {
      socklen_t from_len = sizeof from;
      fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0 || stopping) break;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;  // the I/O thread's accept reports it
      if (!wait_readable(listen_fd, round == 0, deadline)) break;
    }
  }
  if (fd < 0) return nullptr;
  try {
    return take(fd, address_of(from));
  } catch (const std::exception& e) {  // out of memory: this connection only
    note("accept", e.what());
    return nullptr;
  }
}

// Accepts with accept4 so that the socket is close-on-exec from the start:
// a child process started meanwhile must not keep a connection (or, through
// the listener, the port) open.
void Server::Impl::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](beast::error_code ec) {
    if (self->stopping || !self->acceptor.is_open()) return;
    int fd = -1;
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    if (!ec) {
      fd = ::accept4(self->acceptor.native_handle(), reinterpret_cast<sockaddr*>(&from), &from_len,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR)
        ec = beast::error_code(errno, boost::system::system_category());
    }
    if (ec) {  // out of descriptors and the like: try again shortly
      self->note("accept", ec.message());
      self->retry.expires_after(std::chrono::milliseconds(100));
      self->retry.async_wait([self](beast::error_code wait) {
        if (!wait) self->accept();
      });
      return;
    }
    if (fd >= 0) {
      try {
        if (auto session = self->take(fd, address_of(from))) session->start();
      } catch (const std::exception& e) {  // out of memory: this connection only
        self->note("accept", e.what());
      }
    }
    self->accept();
  });
}

Result<std::unique_ptr<Server>> Server::start(const Options& options, Handler handler) {
  auto impl = std::make_shared<Impl>(options, std::move(handler));
  beast::error_code ec;
  const auto address = net::ip::make_address(options.address, ec);
  if (ec) return fail(fmt::format("bind: {}", ec.message()));
  const tcp::endpoint endpoint(address, options.port);
  impl->protocol = endpoint.protocol();
  const int fd = ::socket(address.is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(fmt::format("bind: {}", std::system_category().message(errno)));
  impl->acceptor.assign(endpoint.protocol(), fd, ec);
  if (ec) ::close(fd);
  if (!ec && options.reuse_address) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(options.backlog, ec);
  if (ec) return fail(fmt::format("bind: {}", ec.message()));
  const auto local = impl->acceptor.local_endpoint(ec);
  if (ec) return fail(fmt::format("local_addr: {}", ec.message()));
  impl->port = local.port();
  impl->listen_fd = fd;
  impl->limits.literal_host = options.literal_host;
  if (options.check_host)
    impl->limits.expected_host = address.is_v6() ? fmt::format("[{}]:{}", address.to_string(), impl->port)
                                                 : fmt::format("{}:{}", address.to_string(), impl->port);
  net::post(impl->strand, [impl] { impl->accept(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->port; }

void Server::stop() {
  if (impl_->stopping.exchange(true)) return;
  impl_->begin_stop(impl_->options.drain_bound);
}

void Server::stop(std::chrono::milliseconds drain) {
  if (!impl_->stopping.exchange(true)) impl_->begin_stop(drain);
  std::unique_lock lock(impl_->mutex);
  impl_->gone.wait_for(lock, drain + std::chrono::seconds(5), [&] { return impl_->entries.empty(); });
}

void Server::Impl::begin_stop(std::chrono::milliseconds drain_for) {
  // The listener stops listening now, from this thread: connections are
  // refused from here on (the descriptor itself closes on the strand).
  ::shutdown(listen_fd, SHUT_RDWR);
  net::post(strand, [self = shared_from_this(), drain_for] {
    beast::error_code ec;
    {
      std::unique_lock lock(self->listen_use);  // a pool thread's accept or wait ends first (at most next_request_wait)
      self->acceptor.close(ec);
      self->listener_open = false;
    }
    self->retry.cancel();
    for (const auto& session : self->live()) session->stop();
    self->drain.expires_after(drain_for);
    self->drain.async_wait([self](beast::error_code wait) {
      if (wait) return;
      for (const auto& session : self->live()) session->abort_now();
    });
  });
}

}  // namespace kal::platform::http
