#include "core/live/live.hpp"

#include <algorithm>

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

void stop() {}

void Live::note_paused(std::chrono::system_clock::time_point now) {
  std::lock_guard lock(clock_mutex_);
  if (!paused_at_) paused_at_ = now;
}

void Live::note_resumed(std::chrono::system_clock::time_point now) {
  std::lock_guard lock(clock_mutex_);
  if (!paused_at_) return;
  if (now > *paused_at_) paused_total_ += now - *paused_at_;
  paused_at_.reset();
}

std::optional<std::chrono::system_clock::time_point> Live::paused_at() const {
  std::lock_guard lock(clock_mutex_);
  return paused_at_;
}

std::chrono::system_clock::duration Live::paused_total() const {
  std::lock_guard lock(clock_mutex_);
  return paused_total_;
}

}  // namespace kal::core::live

namespace kal::core::live {

void Live::append(std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard lock(buffer_mutex_);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    if (bytes_.size() > held_limit_) {
      const std::size_t drop = bytes_.size() - held_limit_;
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
      oldest_offset_ += drop;
    }
  }
  buffer_changed_.notify_all();
}

void Live::end_stream() {
  {
    std::lock_guard lock(buffer_mutex_);
    ended_ = true;
  }
  buffer_changed_.notify_all();
}

void Live::set_held_limit(std::size_t bytes) {
  std::lock_guard lock(buffer_mutex_);
  held_limit_ = bytes;
}

std::size_t Live::held_length() const {
  std::lock_guard lock(buffer_mutex_);
  return bytes_.size();
}

Live::Read Live::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size, std::size_t& got,
                         std::chrono::milliseconds wait) {
  got = 0;
  std::unique_lock lock(buffer_mutex_);
  auto there = [&] { return ended_ || offset < oldest_offset_ || offset < oldest_offset_ + bytes_.size(); };
  if (!there()) buffer_changed_.wait_for(lock, wait, there);
  if (offset < oldest_offset_) return Read::Outside;
  const std::uint64_t index = offset - oldest_offset_;
  if (index >= bytes_.size()) return ended_ ? Read::Ended : Read::Waiting;
  got = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - index));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(index), got, out);
  return Read::Bytes;
}

Result<std::size_t> LiveReader::read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    if (cancel_ && cancel_->load()) return fail("flux en direct : arrêt demandé");
    std::size_t got = 0;
    switch (stream_->read_at(start_ + offset, buffer, size, got, std::chrono::milliseconds(100))) {
      case Live::Read::Bytes:
        return got;
      case Live::Read::Ended:
        return std::size_t{0};
      case Live::Read::Outside:
        return fail("flux en direct");
      case Live::Read::Waiting:
        break;
    }
  }
}

}  // namespace kal::core::live
