#pragma once
// Sleep inhibition while music plays. The wanted states (true: keep the
// system awake) reach thread "veille" through an unbounded channel; that
// thread holds at most one sleep lock (plateforme.hpp). Thread
// "veille-logind" (linux.hpp) warns the page before a suspend.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kal::core::system_sleep {

// An unbounded channel of wanted states; closed once every sender is gone.
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<bool> values;
  int senders = 0;
};

// The sending end: copies share the channel. Sending never blocks.
class OrderSender {
 public:
  explicit OrderSender(std::shared_ptr<Channel> channel);
  OrderSender(const OrderSender& other);
  OrderSender& operator=(const OrderSender&) = delete;
  ~OrderSender();
  void send(bool wanted) const;

 private:
  std::shared_ptr<Channel> channel_;
};

// The receiving end, owned by one thread.
class OrderReceiver {
 public:
  explicit OrderReceiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  // The next value in order; none once the channel is closed and drained.
  std::optional<bool> receive();

 private:
  std::shared_ptr<Channel> channel_;
};

std::pair<OrderSender, OrderReceiver> make_channel();

// The sending end of the program's channel, set once by start() and never
// cleared.
struct Ordres {
  std::mutex mutex;
  std::optional<OrderSender> sender;
};
extern Ordres ORDRES;

// Creates the channel, keeps its sending end in ORDRES (a second call keeps
// the first one) and starts the detached thread "veille" on the receiving
// end. A thread that cannot be started is ignored.
void start();

// What set_sleep_blocked does: the value into ORDRES's channel; nothing
// before start(). Never waits.
void send(bool wanted);

}  // namespace kal::core::system_sleep
