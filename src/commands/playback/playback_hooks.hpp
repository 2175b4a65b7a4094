#pragma once
// What the playback, like and statistics commands hand to the media-server
// side: the feedback of remote tracks. The sender is a hook; until the
// program installs the delivering one it drops everything.
#include <functional>
#include <memory>
#include <string>

#include "entity/server/feedback.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::commands::playback {

// Takes the feedback of one "remote://" path. Called on the caller's
// thread; it must return at once (real work goes to a task of its own) and
// never fails its caller.
using FeedbackSender = std::function<void(std::shared_ptr<platform::db::Pool> pool, std::string path,
                                          entity::server::Feedback feedback)>;

// Installs `sender` (an empty one restores the default, which does nothing)
// and gives back the previous one. Any thread.
FeedbackSender set_feedback_sender(FeedbackSender sender);

// Hands the feedback to the sender when `path` begins with "remote://";
// any other path is dropped. Never fails, never waits for the delivery.
void send_feedback(std::shared_ptr<platform::db::Pool> pool, std::string path, entity::server::Feedback feedback);

}  // namespace kal::commands::playback
