/*
 * Answers SSDP searches: run_listener binds the port and joins the multicast group on the calling
 * thread, hands over to a Responder whose receive loop runs on a strand, and blocks until the
 * stop. Each datagram passes the sender check, then answer_datagram, then the reply budget before
 * a reply is sent. To end, a close is posted on the strand, the loop sees the closed socket, and
 * the ended future releases run_listener.
 */
#include "core/dlna_server/ssdp/listener.hpp"

#include <fmt/format.h>

#include <array>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/runtime/asio.hpp"

namespace kal::core::dlna_server::ssdp {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// The receive loop, on a strand of the Asio pool: the socket, the budget and
// the buffer are touched only there.
class Responder : public std::enable_shared_from_this<Responder> {
 public:
  Responder(std::shared_ptr<const DlnaConfig> config, network_player::Ipv4 local_ip,
            const ListenerOptions& options,
            std::vector<network_player::interfaces::InterfaceAddress> networks)
      : strand_(asio::make_strand(platform::runtime::io())),
        socket_(strand_),
        config_(std::move(config)),
        local_ip_(local_ip),
        local_ip_toward_(options.local_ip_toward
                             ? options.local_ip_toward
                             : LocalIpToward(network_player::interfaces::local_ip_toward)),
        networks_(std::move(networks)),
        budget_(options.limits) {}

  udp::socket& socket() { return socket_; }
  // A promise gives out its future once, so this may be called only once.
  std::future<void> ended() { return ended_.get_future(); }

  // Every posted or pending handler holds a shared_ptr, so the socket and the buffer live as long
  // as an operation may use them.
  void start() {
    asio::post(strand_, [self = shared_from_this()] { self->receive(); });
  }
  void close() {
    // A socket must not be used from two threads at once, so the close takes its turn on the
    // strand. It cancels the pending receive, which then completes with operation_aborted.
    asio::post(strand_, [self = shared_from_this()] {
      boost::system::error_code ec;
      self->socket_.close(ec);
    });
  }

 private:
  void receive() {
    if (!socket_.is_open()) return end();
    socket_.async_receive_from(
        asio::buffer(buffer_), from_,
        asio::bind_executor(strand_,
                            [self = shared_from_this()](auto ec, std::size_t n) { self->received(ec, n); }));
  }

  void received(const boost::system::error_code& ec, std::size_t n) {
    // A receive that completed just before the close arrives without an error, so the open check
    // is needed beside operation_aborted.
    if (!socket_.is_open() || ec == asio::error::operation_aborted) return end();
    // Any other error costs one datagram, not the loop: on Windows, for example, an earlier reply
    // to a closed port can surface here as a connection reset.
    if (ec) {
      log::debug("SSDP recv error: {}", ec.message());
    } else {
      // The view points into buffer_, which stays unchanged until receive is called below.
      answer(std::string_view(buffer_.data(), n));
    }
    receive();
  }

  void answer(std::string_view datagram) {
    if (!from_.address().is_v4()) return;
    const auto sender = from_.address().to_v4().to_uint();
    // Comes before the datagram is parsed, so a sender off these networks takes no place in the
    // budget's table.
    if (!sender_allowed(sender, networks_)) return;
    const auto answers = answer_datagram(datagram, Sender{false, sender}, config_->uuid, config_->port,
                                         local_ip_, local_ip_toward_);
    if (answers.empty()) return;
    log::debug("M-SEARCH from {}:{} → replying with {} USN(s)", network_player::ipv4_text(sender),
               from_.port(), answers.size());
    const auto now = ReplyBudget::Clock::now();
    for (const auto& text : answers) {
      // One token per reply, all at the same instant: a source with 3 tokens left gets 3 of 5
      // answers and the rest are dropped.
      if (!budget_.take(sender, now)) break;
      boost::system::error_code ignored;
      // The socket is non-blocking, so a full send buffer loses this reply and does not hold up
      // the strand.
      socket_.send_to(asio::buffer(text), from_, 0, ignored);
    }
  }

  void end() {
    // Setting a promise twice throws, so later calls do nothing.
    if (ended_once_) return;
    ended_once_ = true;
    ended_.set_value();
  }

  // Declared before socket_, which is constructed from it.
  asio::strand<asio::io_context::executor_type> strand_;
  udp::socket socket_;
  std::shared_ptr<const DlnaConfig> config_;
  network_player::Ipv4 local_ip_;
  LocalIpToward local_ip_toward_;
  std::vector<network_player::interfaces::InterfaceAddress> networks_;
  ReplyBudget budget_;
  std::array<char, 2048> buffer_{};
  udp::endpoint from_;
  std::promise<void> ended_;
  bool ended_once_ = false;
};

}  // namespace

std::expected<void, DlnaError> run_listener(std::shared_ptr<const DlnaConfig> config, std::stop_token stop,
                                            network_player::Ipv4 local_ip, const ListenerOptions& options) {
  auto responder =
      std::make_shared<Responder>(config, local_ip, options, network_player::interfaces::lan_entries());
  auto& socket = responder->socket();
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  // Shared with other UPnP programs of the machine that share it too.
  if (!ec) socket.set_option(udp::socket::reuse_address(true), ec);
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), ssdp_port), ec);
  if (ec) {
    log::warn(
        "SSDP listener cannot bind 0.0.0.0:{} ({}). M-SEARCH responses disabled (NOTIFY alive still active). "
        "On "
        "Windows, this is usually the SSDP Discovery service holding the port.",
        ssdp_port, ec.message());
    // Counts as success: the warning is already logged, and the advertiser is a separate task that
    // goes on.
    return {};
  }
  socket.non_blocking(true, ec);
  if (ec) return std::unexpected(DlnaError::io(ec));

  const auto group = asio::ip::make_address_v4(multicast_group);
  std::vector<std::string> joined;
  // Membership belongs to an interface, so the group is joined once per LAN address. A refusal is
  // passed over as long as one join succeeds; with none, local_ip is tried and its failure is the
  // error returned.
  for (const auto ip : network_player::interfaces::lan_ipv4s()) {
    socket.set_option(asio::ip::multicast::join_group(group, asio::ip::address_v4(ip)), ec);
    if (!ec) joined.push_back(network_player::ipv4_text(ip));
  }
  if (joined.empty()) {
    socket.set_option(asio::ip::multicast::join_group(group, asio::ip::address_v4(local_ip)), ec);
    if (ec) return std::unexpected(DlnaError::io(ec));
    joined.push_back(network_player::ipv4_text(local_ip));
  }
  log::debug("SSDP listener bound on 0.0.0.0:1900, multicast joined on [{}] (M-SEARCH responder)",
             fmt::join(joined, ", "));

  auto ended = responder->ended();
  // Until here only this thread touches the socket, so the set-up needs no strand; from here on it
  // belongs to the strand.
  responder->start();
  {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
  }
  responder->close();
  // The loop ends only once the socket is closed, so the port is released before this function
  // returns.
  ended.wait();
  log::debug("SSDP listener stopped");
  return {};
}

}  // namespace kal::core::dlna_server::ssdp
