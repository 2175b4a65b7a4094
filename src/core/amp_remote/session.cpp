/*
 * Runs the one selected remote: select() stops the old one, builds a status, a stop mark and
 * either a Yamaha task or a Session, and stores them in REMOTE. A Session loops on its strand from
 * connect() to serve(), then through a loss or failure and a wait back to connect(). While
 * connected, read() feeds the codec through received(), and commands go from post() through
 * pump(), write(), written() and next(), which calls pump() again. period_ grows at each attempt,
 * failure, loss and stop, so late handlers can tell they are stale. Locks nest as REMOTE, then
 * life, then status; another order can deadlock.
 */
#include "core/amp_remote/session.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <deque>

#include "core/amp_remote/denon.hpp"
#include "core/amp_remote/onkyo.hpp"
#include "core/amp_remote/yamaha.hpp"
#include "core/audio_metadata/data_url.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/asio.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::core::amp_remote::session {

RemoteSlot REMOTE;
Once<helper::event::Emitter> APP;
Once<OnMoved> ON_MOVED;

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Unconsumed bytes past this are thrown away.
constexpr std::size_t max_unconsumed = 1U << 20U;
constexpr std::size_t read_size = 16384;
// A receiver gone without a FIN ends its period through a write error.
constexpr unsigned user_timeout_ms = 20000;

// select() copies these values when it builds a remote, so a later set_timings() or
// set_discovery() leaves a running session as it is.
struct Config {
  std::mutex mutex;
  Timings timings;
  Discover discover;
};
// The local static is built at first use, so it is ready even for a caller that runs during static
// initialisation.
Config& config() {
  static Config c;
  return c;
}

void send(std::string_view name, std::string payload) {
  helper::event::send_event(APP.get(), name, std::move(payload));
}

// A value that cannot be dumped becomes the text null, so the event still carries valid JSON.
std::string text_of(const Json& value) {
  auto text = platform::json::dump(value);
  return text ? std::move(*text) : std::string("null");
}

// The keep-alive numbers are in seconds, the user timeout in milliseconds. A silent peer is probed
// after 10 s, then given two probes 5 s apart: 10 + 2 * 5 = 20 s, the same as the 20000 ms granted
// to unacknowledged data. Results are ignored, so a refused option leaves the system default in
// force.
void set_socket_options(tcp::socket& socket) {
  const int fd = socket.native_handle();
  const int on = 1;
  const unsigned timeout = user_timeout_ms;
  const int idle = 10;
  const int interval = 5;
  const int count = 2;
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The line-protocol session of one remote. Every member is touched on the
// strand only, but the life and the status behind their own locks.
class Session final : public Task, public std::enable_shared_from_this<Session> {
 public:
  // Members are initialised in the order of their declaration, whatever the order here. strand_
  // must stay declared before the socket, resolver and timers built on it, and codec_ before gap_,
  // which is read through it.
  Session(Amp amp, std::unique_ptr<Codec> codec, std::shared_ptr<SharedStatus> status, std::shared_ptr<Life> life,
          Timings timings, Discover discover)
      : strand_(asio::make_strand(platform::runtime::io())),
        socket_(strand_),
        resolver_(strand_),
        connect_timer_(strand_),
        wait_timer_(strand_),
        keepalive_timer_(strand_),
        gap_timer_(strand_),
        amp_(std::move(amp)),
        codec_(std::move(codec)),
        gap_(codec_->gap()),
        status_(std::move(status)),
        life_(std::move(life)),
        timings_(timings),
        discover_(std::move(discover)) {}

  // Starts the connection loop.
  void run() {
    // shared_from_this() needs an owning shared_ptr, so this cannot move into the constructor.
    // Each pending handler holds such a reference, which keeps the session alive after REMOTE has
    // let go of it.
    asio::post(strand_, [self = shared_from_this()] { self->connect(); });
  }

  void post(Command command) override {
    // A command is queued even while there is no connection. pump() then does nothing, and the
    // command goes out after serve(), unless the end of a retry wait clears the queue first.
    asio::post(strand_, [self = shared_from_this(), command = std::move(command)]() mutable {
      if (self->phase_ == Phase::Stopped) return;
      self->commands_.push_back(std::move(command));
      self->pump();
    });
  }

  void stop() override {
    asio::post(strand_, [self = shared_from_this()] {
      // The phase and the new period make each pending handler return at its own check. Closing
      // and cancelling only make those handlers run sooner.
      self->phase_ = Phase::Stopped;
      ++self->period_;
      self->close();
      // close() does not touch the wait timer. Left running, its handler would keep the stopped
      // session alive until the retry delay ran out.
      self->wait_timer_.cancel();
      self->commands_.clear();
    });
  }

 private:
  enum class Phase { Connecting, Connected, Waiting, Stopped };

  // The mark can be ahead of phase_: select() sets it directly, while stop() only posts its change
  // to the strand.
  bool stopped() {
    std::lock_guard lock(life_->mutex);
    return life_->stopped;
  }

  // Aborts the pending operations, whose handlers then run with an error. Callers raise period_
  // first, so that these errors are taken as stale and not as a new failure.
  void close() {
    boost::system::error_code ignored;
    resolver_.cancel();
    connect_timer_.cancel();
    keepalive_timer_.cancel();
    gap_timer_.cancel();
    (void)socket_.close(ignored);
  }

  // Step 1 of the loop: resolve and connect within the time limit.
  void connect() {
    if (phase_ == Phase::Stopped || stopped()) return;
    phase_ = Phase::Connecting;
    const auto p = ++period_;
    // One limit spans the lookup and all the addresses tried. With 4000 ms, a lookup of 3 s leaves
    // 1 s to connect.
    connect_timer_.expires_after(timings_.connect);
    connect_timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this(), p](boost::system::error_code ec) {
      if (ec || p != self->period_ || self->phase_ != Phase::Connecting) return;
      self->connect_failed();
    }));
    resolver_.async_resolve(
        amp_.ip, std::to_string(amp_.port), tcp::resolver::numeric_service,
        asio::bind_executor(strand_, [self = shared_from_this(), p](boost::system::error_code ec,
                                                                    tcp::resolver::results_type results) {
          // An operation cancelled too late may already have queued a successful completion, so
          // the period and phase are compared whatever the error code says.
          if (p != self->period_ || self->phase_ != Phase::Connecting) return;
          if (ec || results.empty()) return self->connect_failed();
          // The resolved addresses are tried in turn; an error comes back only when none of them
          // accepts.
          asio::async_connect(self->socket_, results,
                              asio::bind_executor(self->strand_, [self, p](boost::system::error_code ec2,
                                                                           const tcp::endpoint&) {
                                if (p != self->period_ || self->phase_ != Phase::Connecting) return;
                                if (ec2) return self->connect_failed();
                                self->serve();
                              }));
        }));
  }

  // Step 3: a failed attempt; every third from the second looks again.
  void connect_failed() {
    // Raised before close(), so that the lookup or connection still pending for this attempt
    // cannot report a second failure.
    ++period_;
    close();
    phase_ = Phase::Waiting;
    ++failures_;
    // With failures_ at 1 the session just waits; at 2, (2 - 2) % 3 is 0 and discovery runs; 3 and
    // 4 wait; 5 runs it again. serve() resets the count. Without a discover_ function each failure
    // takes the plain wait.
    if (failures_ >= 2 && (failures_ - 2) % 3 == 0 && discover_) {
      const auto p = period_;
      // Discovery blocks, so it runs off the strand. There it reads only discover_ and timings_,
      // which do not change after construction; the result is posted back to the strand before
      // period_ or phase_ is looked at.
      platform::runtime::spawn_blocking([self = shared_from_this(), p] {
        std::vector<Amp> found = self->discover_(self->timings_.discovery);
        asio::post(self->strand_, [self, p, found = std::move(found)] {
          if (p != self->period_ || self->phase_ != Phase::Waiting) return;
          self->discovered(found);
        });
      });
      return;
    }
    wait_then_connect();
  }

  // The match is on the id, since the address is what may have changed. An amplifier not found, or
  // found where it was, goes through the normal wait; a new address is tried at once.
  void discovered(const std::vector<Amp>& found) {
    auto it = std::find_if(found.begin(), found.end(), [&](const Amp& a) { return a.id == amp_.id; });
    if (it == found.end() || (it->ip == amp_.ip && it->port == amp_.port)) return wait_then_connect();
    const std::string old_ip = amp_.ip;
    amp_.ip = it->ip;
    amp_.port = it->port;
    {
      std::lock_guard slot(REMOTE.mutex);
      // The life pointer identifies the remote. After a select(), even of the same amplifier, the
      // slot holds another life, and storing amp_ there would overwrite the new selection.
      if (!REMOTE.remote || REMOTE.remote->life != life_) return;
      log::info("🎛️  {} retrouvé à une nouvelle adresse : {} → {}", amp_.name, old_ip, amp_.ip);
      REMOTE.remote->amp = amp_;
      moved(amp_, life_);
    }
    // Runs after the inner block, so REMOTE is not held while the view is rendered and emitted.
    publish_checked();
    connect();
  }

  // Steps 4 and 5: the wait, then the commands queued meanwhile are dropped.
  void wait_then_connect() {
    phase_ = Phase::Waiting;
    const auto p = period_;
    wait_timer_.expires_after(timings_.retry);
    wait_timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this(), p](boost::system::error_code ec) {
      if (ec || p != self->period_ || self->phase_ != Phase::Waiting) return;
      // Without this, commands given during the outage would run late and in a burst once the
      // connection is back.
      self->commands_.clear();
      self->connect();
    }));
  }

  // One connected period: the hello, then reads, commands and keep-alives.
  void serve() {
    connect_timer_.cancel();
    phase_ = Phase::Connected;
    failures_ = 0;
    set_socket_options(socket_);
    // write() relies on non-blocking mode: it sends with the life lock held, and a send that
    // blocked there would also block select().
    boost::system::error_code ignored;
    (void)socket_.non_blocking(true, ignored);
    {
      std::lock_guard lock(status_->mutex);
      status_->status.state.connected = true;
    }
    publish_checked();
    // The start of a message cut off by the last disconnection must not be joined to the first
    // bytes of this connection. scanned_ goes back to zero with the buffer it belongs to.
    unconsumed_.clear();
    scanned_ = 0;
    keepalive_due_ = false;
    writing_ = false;
    hello_pending_ = true;
    {
      // The hello goes straight into batch_, so pump() sends it ahead of commands that were queued
      // during the connection attempt.
      auto hello = codec_->hello();
      batch_.assign(hello.begin(), hello.end());
    }
    batch_gap_ = gap_;
    read();
    pump();
  }

  // Messages left in batch_ are lost, while commands_ is kept until the wait ends. failures_ is
  // still 0 from serve(), so the next failed attempt counts as the first.
  void end_period(std::optional<std::string> reason) {
    ++period_;
    close();
    batch_.clear();
    writing_ = false;
    if (reason) log::info("🎛️  {} : connexion perdue ({})", amp_.name, *reason);
    {
      std::lock_guard lock(status_->mutex);
      status_->status.state.connected = false;
    }
    publish_checked();
    wait_then_connect();
  }

  void read() {
    const auto p = period_;
    // read_buffer_ is reused, so only one read may be pending. The next one starts after
    // received() has copied the bytes out.
    socket_.async_read_some(
        asio::buffer(read_buffer_),
        asio::bind_executor(strand_, [self = shared_from_this(), p](boost::system::error_code ec, std::size_t n) {
          if (p != self->period_ || self->phase_ != Phase::Connected) return;
          if (ec == asio::error::eof) return self->end_period("fermée par l'ampli");
          if (ec) return self->end_period(ec.message());
          self->received(n);
          if (p == self->period_) self->read();
        }));
  }

  // Gives the codec all bytes not yet consumed, old and new, and keeps the tail it did not use.
  // With 100 bytes kept, 50 new ones and 120 consumed, 30 stay for the next read.
  void received(std::size_t n) {
    unconsumed_.append(read_buffer_.data(), n);
    bool changed = false;
    bool cover_changed = false;
    {
      std::lock_guard lock(status_->mutex);
      // This copy is compared with the state after feed(), so messages that only repeat known
      // values publish nothing.
      const State before = status_->status.state;
      const std::size_t used = codec_->feed(unconsumed_, status_->status, scanned_);
      unconsumed_.erase(0, std::min(used, unconsumed_.size()));
      changed = status_->status.state != before;
      cover_changed = status_->status.state.net.cover_rev != before.net.cover_rev;
    }
    if (cover_changed) cover_checked();
    // Input that never completes a message would grow the buffer without end. Past 1,048,576 bytes
    // all of it is dropped, but the connection stays and parsing goes on with the next bytes.
    if (unconsumed_.size() > max_unconsumed) {
      unconsumed_.clear();
      scanned_ = 0;
    }
    if (changed) publish_checked();
  }

  // Starts the next batch when none is being written: the hello first, then
  // a due keep-alive or the next command, each batch whole.
  void pump() {
    // writing_ stays true through write() and the gap until next(), so pump() can be called at any
    // time on the strand without mixing two messages.
    if (phase_ != Phase::Connected || writing_) return;
    // New work is picked only when the batch is used up, so a keep-alive cannot land between two
    // messages of one command.
    if (batch_.empty()) {
      if (keepalive_due_) {
        keepalive_due_ = false;
        batch_.push_back(codec_->keepalive());
        batch_gap_ = std::chrono::milliseconds(0);
      } else if (!commands_.empty()) {
        const Command command = std::move(commands_.front());
        commands_.pop_front();
        std::vector<std::string> messages;
        {
          // encode() receives the status as a mutable reference, so it needs the lock even though
          // this is the sending side.
          std::lock_guard lock(status_->mutex);
          messages = codec_->encode(command, status_->status);
        }
        batch_.assign(messages.begin(), messages.end());
        batch_gap_ = gap_;
      }
    }
    if (batch_.empty()) return;
    writing_ = true;
    // out_ must keep the message until its last byte is written, because write() can return and
    // resume at out_pos_ several times.
    out_ = std::move(batch_.front());
    batch_.pop_front();
    out_pos_ = 0;
    write();
  }

  // Writes what is left of the current message without blocking; the stop
  // mark is tested under its lock before any byte leaves.
  void write() {
    boost::system::error_code ec;
    while (out_pos_ < out_.size()) {
      std::size_t n = 0;
      {
        // The lock covers the test and the send together and is released between rounds, so
        // select() waits for at most one non-blocking call.
        std::lock_guard lock(life_->mutex);
        if (life_->stopped) return;
        n = socket_.write_some(asio::buffer(out_.data() + out_pos_, out_.size() - out_pos_), ec);
      }
      // The send buffer is full: wait until the socket is writable and come back with out_pos_
      // kept. If 300 of 1000 bytes went out, the next call starts at byte 300.
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        const auto p = period_;
        socket_.async_wait(tcp::socket::wait_write,
                           asio::bind_executor(strand_, [self = shared_from_this(), p](boost::system::error_code e) {
                             if (p != self->period_ || self->phase_ != Phase::Connected) return;
                             if (e) return self->end_period(e.message());
                             self->write();
                           }));
        return;
      }
      if (ec) return end_period(ec.message());
      out_pos_ += n;
    }
    written();
  }

  // One message is out: its gap, then the next one.
  void written() {
    // The gap also follows the last message of a batch, so two commands in a row are spaced like
    // the messages of one. A keep-alive sets a zero gap and goes straight on.
    if (batch_gap_.count() > 0) {
      const auto p = period_;
      gap_timer_.expires_after(batch_gap_);
      gap_timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this(), p](boost::system::error_code ec) {
        if (ec || p != self->period_ || self->phase_ != Phase::Connected) return;
        self->next();
      }));
      return;
    }
    next();
  }

  void next() {
    writing_ = false;
    // Starts the ticker once per connection, when the batch first runs empty after serve().
    if (batch_.empty() && hello_pending_) {
      hello_pending_ = false;
      keepalive_at_ = Clock::now() + timings_.keepalive;
      tick();
    }
    pump();
  }

  // The keep-alive ticker: one due message per period.
  void tick() {
    const auto p = period_;
    keepalive_timer_.expires_at(keepalive_at_);
    keepalive_timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this(), p](boost::system::error_code ec) {
      if (ec || p != self->period_ || self->phase_ != Phase::Connected) return;
      // A flag, not a count: two ticks that pass during one long write give a single keep-alive.
      self->keepalive_due_ = true;
      // Steps from the previous due time and not from now, so delays do not add up. With 30 s,
      // ticks are due 30, 60 and 90 s after the start even if one is handled late.
      self->keepalive_at_ += self->timings_.keepalive;
      self->tick();
      self->pump();
    }));
  }

  // Must not be called with the status lock held: publish() takes that mutex itself, inside the
  // life lock.
  void publish_checked() {
    std::lock_guard lock(life_->mutex);
    if (!life_->stopped) publish(amp_, *status_);
  }

  void cover_checked() {
    std::lock_guard lock(life_->mutex);
    if (!life_->stopped) emit_cover(*status_);
  }

  asio::strand<asio::io_context::executor_type> strand_;
  tcp::socket socket_;
  tcp::resolver resolver_;
  asio::steady_timer connect_timer_;
  asio::steady_timer wait_timer_;
  asio::steady_timer keepalive_timer_;
  asio::steady_timer gap_timer_;

  Amp amp_;
  std::unique_ptr<Codec> codec_;
  std::chrono::milliseconds gap_;
  std::shared_ptr<SharedStatus> status_;
  std::shared_ptr<Life> life_;
  Timings timings_;
  Discover discover_;

  Phase phase_ = Phase::Connecting;
  std::uint64_t period_ = 0;  // completions of an earlier period are ignored
  std::uint32_t failures_ = 0;
  std::deque<Command> commands_;

  std::array<char, read_size> read_buffer_{};
  std::string unconsumed_;
  std::size_t scanned_ = 0;

  // Messages not yet started; the one being written has already moved to out_.
  std::deque<std::string> batch_;
  std::chrono::milliseconds batch_gap_{0};
  bool hello_pending_ = false;
  bool writing_ = false;
  bool keepalive_due_ = false;
  Clock::time_point keepalive_at_;
  std::string out_;
  std::size_t out_pos_ = 0;
};

}  // namespace

// True means queued, not sent: the remote may be stopped between the check and post(), and both
// kinds of task then drop the command. task_ is weak, so a sender kept by a caller does not keep a
// replaced task alive.
bool CommandSender::send(Command command) const {
  if (!life_) return false;
  {
    std::lock_guard lock(life_->mutex);
    if (life_->stopped) return false;
  }
  auto task = task_.lock();
  if (!task) return false;
  task->post(std::move(command));
  return true;
}

void moved(const Amp& amp, std::shared_ptr<Life> life) {
  // get() returns a copy of the hook, so the cell is unlocked again while the hook runs.
  if (auto hook = ON_MOVED.get()) hook(amp, std::move(life));
}

void set_timings(const Timings& timings) {
  std::lock_guard lock(config().mutex);
  config().timings = timings;
}

void set_discovery(Discover discover) {
  std::lock_guard lock(config().mutex);
  config().discover = std::move(discover);
}

void select(std::optional<Amp> amp) {
  // Held to the end, so concurrent calls replace the remote one after the other, and discovered()
  // cannot write into the slot halfway through.
  std::lock_guard slot(REMOTE.mutex);
  std::optional<Remote> old = std::move(REMOTE.remote);
  // Moving from an optional leaves it holding a moved-from value, so it has to be emptied by hand.
  REMOTE.remote.reset();
  if (old) {
    {
      // Taking this lock waits for a write or publication already under way. The mark then holds
      // back the next one, and stop() only winds the task down.
      std::lock_guard lock(old->life->mutex);
      old->life->stopped = true;
    }
    old->task->stop();
    old.reset();
  }
  if (!amp) {
    send("amp-remote-state", "null");
    return;
  }
  auto status = std::make_shared<SharedStatus>();
  // No lock is needed here, as nothing else has this status yet.
  status->status = initial_status(amp->brand);
  auto life = std::make_shared<Life>();
  Timings timings;
  Discover discover;
  {
    std::lock_guard lock(config().mutex);
    timings = config().timings;
    discover = config().discover;
  }
  std::shared_ptr<Task> task;
  std::shared_ptr<Session> session;
  if (amp->brand == Brand::Yamaha) {
    task = yamaha::run(*amp, status, life, timings.yamaha_tick);
  } else {
    std::unique_ptr<Codec> codec;
    if (amp->brand == Brand::Denon)
      codec = std::make_unique<DenonCodec>();
    else
      codec = std::make_unique<OnkyoCodec>();
    session = std::make_shared<Session>(*amp, std::move(codec), status, life, timings, std::move(discover));
    task = session;
  }
  log::info("🎛️  Télécommande : {} ({})", amp->name, amp->ip);
  REMOTE.remote = Remote{*amp, CommandSender(task, life), status, task, life};
  // Starts only after REMOTE is filled: discovered() looks for its own life there and gives up
  // when it is not found.
  if (session) session->run();
}

std::optional<View> view() {
  std::lock_guard slot(REMOTE.mutex);
  if (!REMOTE.remote) return std::nullopt;
  // Everything is copied out under both locks, so the caller can use the result without holding
  // either.
  View out{REMOTE.remote->amp, {}, {}};
  std::lock_guard lock(REMOTE.remote->status->mutex);
  out.caps = REMOTE.remote->status->status.caps;
  out.state = REMOTE.remote->status->status.state;
  return out;
}

// The view is copied under the status lock but rendered and emitted after it, so a slow emitter
// does not hold up users of the status.
void publish(const Amp& amp, SharedStatus& status) {
  std::optional<View> snapshot(View{amp, {}, {}});
  {
    std::lock_guard lock(status.mutex);
    snapshot->caps = status.status.caps;
    snapshot->state = status.status.state;
  }
  send("amp-remote-state", text_of(to_json(snapshot)));
}

void emit_cover(SharedStatus& status) {
  std::string payload = "null";
  {
    // The data URL is built under the lock because it reads the cover bytes in place; only the
    // emission comes after.
    std::lock_guard lock(status.mutex);
    if (status.status.cover)
      payload = text_of(Json(audio_metadata::image_data_url(status.status.cover->mime, status.status.cover->bytes)));
  }
  send("amp-remote-cover", std::move(payload));
}

}  // namespace kal::core::amp_remote::session
