#include "core/live/live.hpp"

namespace kal::core::live {

std::optional<std::uint64_t> Live::take_pending_start() {
  std::lock_guard lock(start_mutex_);
  auto taken = pending_start_;
  pending_start_.reset();
  return taken;
}

void Live::set_pending_start(std::optional<std::uint64_t> position) {
  std::lock_guard lock(start_mutex_);
  pending_start_ = position;
}

std::uint64_t Live::reader_start() const {
  std::lock_guard lock(start_mutex_);
  return reader_start_;
}

void Live::set_reader_start(std::uint64_t position) {
  std::lock_guard lock(start_mutex_);
  reader_start_ = position;
}

std::uint64_t Live::oldest_offset() const {
  std::lock_guard lock(buffer_mutex_);
  return oldest_offset_;
}

void Live::set_oldest_offset(std::uint64_t offset) {
  std::lock_guard lock(buffer_mutex_);
  oldest_offset_ = offset;
}

std::optional<std::string> Live::format_hint() const {
  std::lock_guard lock(hint_mutex_);
  return format_hint_;
}

void Live::set_format_hint(std::optional<std::string> hint) {
  std::lock_guard lock(hint_mutex_);
  format_hint_ = std::move(hint);
}

namespace active {

ActiveSlot& ACTIVE() {
  static ActiveSlot* slot = new ActiveSlot;  // lives until the process ends
  return *slot;
}

std::shared_ptr<Live> current() {
  auto& slot = ACTIVE();
  std::lock_guard lock(slot.mutex);
  return slot.stream;
}

}  // namespace active

}  // namespace kal::core::live
