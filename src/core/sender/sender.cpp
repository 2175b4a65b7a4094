#include "core/sender/sender.hpp"

#include <mutex>

namespace kal::core::sender {

std::atomic<std::uint64_t> LAG_FRAMES{0};

namespace {

struct Slot {
  std::mutex mutex;
  std::optional<Receiver> receiver;
};

Slot& slot() {
  static Slot* s = new Slot;  // lives until the process ends
  return *s;
}

}  // namespace

std::optional<Receiver> selected() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.receiver;
}

bool is_active() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.receiver.has_value();
}

void select(std::optional<Receiver> receiver) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.receiver = std::move(receiver);
}

void now_playing(std::string /*path*/) {
  // The receivers' metadata sender comes with the AirPlay engine.
}

std::vector<Receiver> discover(std::chrono::milliseconds /*window*/) {
  // No receiver is looked for until the AirPlay browser exists.
  return {};
}

void drop_engine() { LAG_FRAMES.store(0); }

}  // namespace kal::core::sender
