#include "commands/playback/playback_hooks.hpp"

#include <mutex>
#include <string_view>
#include <utility>

namespace kal::commands::playback {

namespace {

constexpr std::string_view remote_prefix = "remote://";

struct SenderSlot {
  std::mutex mutex;
  std::shared_ptr<const FeedbackSender> sender;
};

SenderSlot& slot() {
  static SenderSlot s;
  return s;
}

}  // namespace

FeedbackSender set_feedback_sender(FeedbackSender sender) {
  auto next = sender ? std::make_shared<const FeedbackSender>(std::move(sender)) : nullptr;
  std::lock_guard lock(slot().mutex);
  auto previous = std::exchange(slot().sender, std::move(next));
  return previous ? *previous : FeedbackSender{};
}

void send_feedback(std::shared_ptr<platform::db::Pool> pool, std::string path, entity::server::Feedback feedback) {
  if (!path.starts_with(remote_prefix)) return;
  std::shared_ptr<const FeedbackSender> sender;
  {
    std::lock_guard lock(slot().mutex);
    sender = slot().sender;
  }
  // Called outside the lock: a sender may install another.
  if (sender) (*sender)(std::move(pool), std::move(path), feedback);
}

}  // namespace kal::commands::playback
