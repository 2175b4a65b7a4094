#include "platform/http/server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/http/request_rules.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/asio.hpp"

namespace kal::platform::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

// A body that streams a FileSlice with pread, a buffer at a time.
struct SliceBody {
  struct value_type {
    std::optional<FileSlice> slice;
  };
  static std::uint64_t size(const value_type& body) { return body.slice ? body.slice->length : 0; }

  class writer {
   public:
    using const_buffers_type = net::const_buffer;
    template <bool isRequest, class Fields>
    writer(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {
      if (body_.slice) {
        offset_ = body_.slice->offset;
        remain_ = body_.slice->length;
      }
    }
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      const std::size_t want = remain_ < sizeof buf_ ? static_cast<std::size_t>(remain_) : sizeof buf_;
      const ssize_t n = ::pread(body_.slice->fd.get(), buf_, want, static_cast<off_t>(offset_));
      if (n < 0) {
        ec = beast::error_code(errno, boost::system::system_category());
        return boost::none;
      }
      if (n == 0) {  // the file shrank under us
        ec = bhttp::error::short_read;
        return boost::none;
      }
      offset_ += static_cast<std::uint64_t>(n);
      remain_ -= static_cast<std::uint64_t>(n);
      return {{const_buffers_type{buf_, static_cast<std::size_t>(n)}, remain_ > 0}};
    }

   private:
    value_type& body_;
    std::uint64_t offset_ = 0;
    std::uint64_t remain_ = 0;
    char buf_[32 * 1024];
  };
};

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
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

class Session;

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
  std::vector<Entry> entries;
  std::uint64_t next_id = 1;
  std::vector<std::string> logged;

  void accept();
  void on_accept(int fd, const net::ip::address& peer);
  bool admit(const std::shared_ptr<Session>& session, std::uint64_t id, const net::ip::address& peer,
             const std::shared_ptr<Track>& track);
  void forget(std::uint64_t id) {
    std::lock_guard lock(mutex);
    std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
  }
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
  Session(tcp::socket socket, std::shared_ptr<Server::Impl> server, std::uint64_t id, std::shared_ptr<Track> track)
      : stream_(std::move(socket)), server_(std::move(server)), id_(id), track_(std::move(track)) {}
  ~Session() { server_->forget(id_); }

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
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

 private:
  void read() {
    if (server_->stopping) return close();
    track_->busy = false;
    track_->since = now_ticks();
    parser_.emplace();
    rules::prepare(*parser_, server_->limits);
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
    const Verdict verdict = rules::decide(ec, *parser_, received, server_->limits);
    track_->busy = true;
    switch (verdict.kind) {
      case Verdict::Kind::incomplete:
      case Verdict::Kind::closed:
        return close();
      case Verdict::Kind::refused:
        server_->note(std::to_string(verdict.status), ec ? ec.message() : std::string(reason(verdict.status)));
        version_ = 11;
        return reply(text_response(verdict.status, std::string(reason(verdict.status))), After::linger);
      case Verdict::Kind::request:
        break;
    }
    version_ = verdict.version;
    if (server_->stopping) return close();
    const Request& request = verdict.request;
    Response response;
    try {
      response = server_->handler(request);
    } catch (const std::exception& e) {
      server_->note("500", e.what());
      response = text_response(500, "Internal Server Error");
    } catch (...) {
      response = text_response(500, "Internal Server Error");
    }
    if (request.method == "HEAD" && !response.head_length) {
      response.head_length = response.file ? response.file->length : response.body.size();
      response.file.reset();
      response.body.clear();
    }
    reply(std::move(response), verdict.keep_alive && !server_->stopping ? After::next : After::close);
  }

  enum class After { next, close, linger };

  void reply(Response response, After after) {
    const bool keep_alive = after == After::next;
    auto fill = [&](auto& message) {
      message.version(version_);
      message.result(response.status);
      message.keep_alive(keep_alive);
      for (const auto& [name, value] : response.fields) message.set(name, value);
    };
    if (response.file) {
      bhttp::response<SliceBody> message;
      fill(message);
      message.body().slice = std::move(response.file);
      message.prepare_payload();
      send(std::move(message), after);
    } else if (response.head_length) {
      bhttp::response<bhttp::empty_body> message;
      fill(message);
      message.content_length(*response.head_length);
      send(std::move(message), after);
    } else {
      bhttp::response<bhttp::string_body> message;
      fill(message);
      message.body() = std::move(response.body);
      message.prepare_payload();
      send(std::move(message), after);
    }
  }

  template <class Message>
  void send(Message&& message, After after) {
    auto held = std::make_shared<std::decay_t<Message>>(std::move(message));
    stream_.expires_after(server_->options.write_timeout);
    bhttp::async_write(stream_, *held, [self = shared_from_this(), held, after](beast::error_code ec, std::size_t) {
      self->guarded([&] {
        if (ec) return self->close();
        if (after == After::linger) return self->linger();
        if (after == After::close || self->server_->stopping) return self->close();
        self->read();
      });
    });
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
  unsigned version_ = 11;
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

void Server::Impl::on_accept(int fd, const net::ip::address& peer) {
  tcp::socket socket(net::make_strand(runtime::io()));
  beast::error_code assigned;
  socket.assign(protocol, fd, assigned);
  if (assigned) {
    ::close(fd);
    return;
  }
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex);
    id = next_id++;
  }
  auto track = std::make_shared<Track>();
  track->since = now_ticks();
  auto session = std::make_shared<Session>(std::move(socket), shared_from_this(), id, track);
  if (!admit(session, id, peer, track)) {
    note("refused", "too many busy connections");
    return;  // the socket closes with the session
  }
  session->start();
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
      net::ip::address peer;
      if (from.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
        peer = net::ip::address_v4(ntohl(in->sin_addr.s_addr));
      } else if (from.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
        net::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
        peer = net::ip::address_v6(bytes);
      }
      try {
        self->on_accept(fd, peer);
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
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail(fmt::format("bind: {}", ec.message()));
  const auto local = impl->acceptor.local_endpoint(ec);
  if (ec) return fail(fmt::format("local_addr: {}", ec.message()));
  impl->port = local.port();
  impl->listen_fd = fd;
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
  // The listener stops listening now, from this thread: connections are
  // refused from here on (the descriptor itself closes on the strand).
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  net::post(impl_->strand, [self = impl_] {
    beast::error_code ec;
    self->acceptor.close(ec);
    self->retry.cancel();
    for (const auto& session : self->live()) session->stop();
    self->drain.expires_after(self->options.drain_bound);
    self->drain.async_wait([self](beast::error_code wait) {
      if (wait) return;
      for (const auto& session : self->live()) session->close_now();
    });
  });
}

}  // namespace kal::platform::http
