/*
 * Carries wanted states from callers to a worker thread through a queue guarded by a mutex and a
 * condition variable. Senders count themselves in the channel, and that count tells receive() when
 * to stop. The copy in ORDRES keeps the channel open after start()'s local sender is gone.
 */
#include "core/system_sleep/system_sleep.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "core/system_sleep/plateforme.hpp"

namespace kal::core::system_sleep {

Ordres ORDRES;

OrderSender::OrderSender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex);
  ++channel_->senders;
}

// Goes through the counting constructor. With no move constructor, a move also lands here, so
// channel_ is not emptied by it.
OrderSender::OrderSender(const OrderSender& other) : OrderSender(other.channel_) {}

OrderSender::~OrderSender() {
  {
    std::lock_guard lock(channel_->mutex);
    --channel_->senders;
  }
  channel_->changed.notify_all();
}

void OrderSender::send(bool wanted) const {
  {
    std::lock_guard lock(channel_->mutex);
    channel_->values.push_back(wanted);
  }
  channel_->changed.notify_all();
}

std::optional<bool> OrderReceiver::receive() {
  std::unique_lock lock(channel_->mutex);
  channel_->changed.wait(lock, [&] { return !channel_->values.empty() || channel_->senders == 0; });
  // An empty queue here means no sender is left; orders queued before the close still come out
  // first.
  if (channel_->values.empty()) return std::nullopt;
  const bool value = channel_->values.front();
  channel_->values.pop_front();
  return value;
}

std::pair<OrderSender, OrderReceiver> make_channel() {
  auto channel = std::make_shared<Channel>();
  return {OrderSender(channel), OrderReceiver(channel)};
}

void start() {
  auto [sender, receiver] = make_channel();
  {
    std::lock_guard lock(ORDRES.mutex);
    // On a second call the new channel loses its last sender when start() returns, so the extra
    // thread ends by itself.
    if (!ORDRES.sender) ORDRES.sender.emplace(sender);
  }
  try {
    std::thread([receiver = std::move(receiver)]() mutable {
      pthread_setname_np(pthread_self(), "veille");
      plateforme::order_loop(std::move(receiver));
    }).detach();
  } catch (const std::system_error&) {
  }
}

void send(bool wanted) {
  std::lock_guard lock(ORDRES.mutex);
  if (ORDRES.sender) ORDRES.sender->send(wanted);
}

}  // namespace kal::core::system_sleep
