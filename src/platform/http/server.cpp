#include "platform/http/server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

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

class Session;

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Impl> {
  Impl(Options o, Handler h) : options(std::move(o)), handler(std::move(h)) {}

  Options options;
  Handler handler;
  std::string expected_host;
  tcp protocol = tcp::v4();
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  net::strand<net::io_context::executor_type> strand = net::make_strand(runtime::io());
  tcp::acceptor acceptor{strand};
  net::steady_timer retry{strand};
  net::steady_timer drain{strand};
  std::mutex mutex;  // guards sessions
  std::vector<std::weak_ptr<Session>> sessions;

  void accept();
  void track(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex);
    std::erase_if(sessions, [](const auto& s) { return s.expired(); });
    sessions.push_back(session);
  }
  std::vector<std::shared_ptr<Session>> live() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Session>> out;
    for (const auto& s : sessions)
      if (auto p = s.lock()) out.push_back(std::move(p));
    return out;
  }
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server::Impl> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }
  // The server stops: an idle connection closes now, a busy one after its response.
  void stop() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) self->close();
    });
  }
  void close_now() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

 private:
  void read() {
    if (server_->stopping) return close();
    busy_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_->options.header_limit));
    parser_->body_limit(server_->options.body_limit);
    stream_.expires_after(server_->options.read_timeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      busy_ = true;
      if (ec == bhttp::error::header_limit) return reply(text_response(431, "Request Header Fields Too Large"), false);
      if (ec == bhttp::error::body_limit) return reply(text_response(413, "Content Too Large"), false);
      const bool malformed = ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                             ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
      if (malformed)
        return reply(text_response(400, "Bad Request"), false);
      return close();  // closed, timed out or cancelled
    }
    busy_ = true;
    const auto& message = parser_->get();
    version_ = message.version();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.host = std::string(message[bhttp::field::host]);
    request.range = std::string(message[bhttp::field::range]);
    const bool keep_alive = message.keep_alive() && !server_->stopping;
    if (message.count(bhttp::field::host) > 1) return reply(text_response(400, "Bad Request"), false);
    if (server_->options.check_host && request.host != server_->expected_host)
      return reply(text_response(421, "Misdirected Request"), keep_alive);
    Response response;
    try {
      response = server_->handler(request);
    } catch (const std::exception& e) {
      log::error("http {}: {}", request.method, e.what());
      response = text_response(500, "Internal Server Error");
    } catch (...) {
      response = text_response(500, "Internal Server Error");
    }
    if (request.method == "HEAD" && !response.head_length) {
      response.head_length = response.file ? response.file->length : response.body.size();
      response.file.reset();
      response.body.clear();
    }
    reply(std::move(response), keep_alive);
  }

  void reply(Response response, bool keep_alive) {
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
      send(std::move(message), keep_alive);
    } else if (response.head_length) {
      bhttp::response<bhttp::empty_body> message;
      fill(message);
      message.content_length(*response.head_length);
      send(std::move(message), keep_alive);
    } else {
      bhttp::response<bhttp::string_body> message;
      fill(message);
      message.body() = std::move(response.body);
      message.prepare_payload();
      send(std::move(message), keep_alive);
    }
  }

  template <class Message>
  void send(Message&& message, bool keep_alive) {
    auto held = std::make_shared<std::decay_t<Message>>(std::move(message));
    stream_.expires_after(server_->options.write_timeout);
    bhttp::async_write(stream_, *held,
                       [self = shared_from_this(), held, keep_alive](beast::error_code ec, std::size_t) {
                         if (ec || !keep_alive || self->server_->stopping) return self->close();
                         self->read();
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
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<Server::Impl> server_;
  unsigned version_ = 11;
  bool busy_ = false;  // a request is being answered
};

}  // namespace

// Accepts with accept4 so that the socket is close-on-exec from the start:
// a child process started meanwhile must not keep a connection (or, through
// the listener, the port) open.
void Server::Impl::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](beast::error_code ec) {
    if (self->stopping || !self->acceptor.is_open()) return;
    int fd = -1;
    if (!ec) {
      fd = ::accept4(self->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR)
        ec = beast::error_code(errno, boost::system::system_category());
    }
    if (ec) {  // out of descriptors and the like: try again shortly
      log::debug("http accept: {}", ec.message());
      self->retry.expires_after(std::chrono::milliseconds(100));
      self->retry.async_wait([self](beast::error_code wait) {
        if (!wait) self->accept();
      });
      return;
    }
    if (fd >= 0) {
      tcp::socket socket(net::make_strand(runtime::io()));
      beast::error_code assigned;
      socket.assign(self->protocol, fd, assigned);
      if (assigned) {
        ::close(fd);
      } else {
        auto session = std::make_shared<Session>(std::move(socket), self);
        self->track(session);
        session->start();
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
  impl->expected_host = address.is_v6() ? fmt::format("[{}]:{}", address.to_string(), impl->port)
                                        : fmt::format("{}:{}", address.to_string(), impl->port);
  net::post(impl->strand, [impl] { impl->accept(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->port; }

void Server::stop() {
  if (impl_->stopping.exchange(true)) return;
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  net::post(impl_->strand, [self = impl_, closed] {
    beast::error_code ec;
    self->acceptor.close(ec);
    self->retry.cancel();
    for (const auto& session : self->live()) session->stop();
    self->drain.expires_after(self->options.drain_bound);
    self->drain.async_wait([self](beast::error_code wait) {
      if (wait) return;
      for (const auto& session : self->live()) session->close_now();
    });
    closed->set_value();
  });
  done.wait_for(std::chrono::seconds(10));
}

}  // namespace kal::platform::http
