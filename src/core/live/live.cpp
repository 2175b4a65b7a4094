/*
 * Buffers a live stream in memory so that playback can pause and fall behind the broadcast. A
 * filler task pushes bytes and titles into a Live, and a LiveReader takes them out, waiting on
 * `changed_` when it has caught up. Positions count bytes since the stream began: `dropped_` is
 * the oldest byte still held, and `dropped_` plus the ring's size is the end. Buffer, titles,
 * error and stop changes share `buffer_mutex_`. One global slot holds the current stream, which
 * `start` replaces and `stop` empties.
 */
#include "core/live/live.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/runtime/runtime.hpp"

namespace kal::core::live {

namespace {

constexpr std::uint64_t bytes_per_kbit = 225'000;  // 30 minutes of one kbit/s
constexpr std::uint64_t max_bound = 83'886'080;    // 80 MiB
// Smallest size asked for when the ring grows, unless the bound is lower; it spares a series of
// tiny reallocations at the start.
constexpr std::uint64_t first_capacity = 64 * 1024;
constexpr std::chrono::milliseconds cancel_slice{100};

}  // namespace

// Rates under 32, including the 0 used for an unknown rate, count as 32: 7,200,000 bytes. 128
// gives 28,800,000, and from 373 up the 80 MiB limit applies. The product is computed in 64 bits
// so a large rate cannot overflow.
std::uint64_t bound_bytes(std::uint32_t bitrate) noexcept {
  return std::min<std::uint64_t>(std::uint64_t{std::max<std::uint32_t>(bitrate, 32)} * bytes_per_kbit, max_bound);
}

std::uint64_t live_edge_start(std::uint64_t start, std::uint64_t length, std::uint32_t bitrate) noexcept {
  // One kbit/s is 125 bytes per second, so 250 stands for two seconds: 32,000 bytes at 128 kbit/s.
  // With start 1,000,000 and length 500,000 the result is 1,468,000; a shorter buffer gives its
  // start.
  const std::uint64_t step = std::uint64_t{std::max<std::uint32_t>(bitrate, 32)} * 250;
  const std::uint64_t end = start + length;
  return std::max(start, end > step ? end - step : 0);
}

// ---- ByteRing

void ByteRing::reserve(std::uint64_t wanted) {
  if (wanted <= capacity_) return;
  auto next = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(wanted));
  // Copies in logical order, which unwraps the content so that it starts at 0. It must run before
  // data_ and capacity_ change, because `copy` reads through them.
  copy(0, next.get(), static_cast<std::size_t>(length_));
  data_ = std::move(next);
  capacity_ = wanted;
  start_ = 0;
}

void ByteRing::append(const std::uint8_t* data, std::uint64_t size) noexcept {
  // The caller made room: length_ + size <= capacity_.
  std::uint64_t end = (start_ + length_) % (capacity_ == 0 ? 1 : capacity_);
  while (size > 0) {
    // Writes up to the physical end, then continues at 0: with capacity 10, start 7 and length 2,
    // three new bytes go to 9, 0 and 1.
    const std::uint64_t n = std::min(size, capacity_ - end);
    std::memcpy(data_.get() + end, data, static_cast<std::size_t>(n));
    data += n;
    size -= n;
    length_ += n;
    end = 0;
  }
}

// Keeps the newest `bound` bytes and returns how many were lost, old or new. With bound 10 and 8
// held, pushing 5 drops 3 old bytes; pushing 15 drops all 8 and skips the first 5 new ones.
std::uint64_t ByteRing::push(std::span<const std::uint8_t> bytes, std::uint64_t bound) {
  const std::uint64_t total = length_ + bytes.size();
  const std::uint64_t keep = std::min(total, bound);
  // Doubling keeps reallocations rare, and the outer min stops the ring from growing past the
  // bound.
  if (keep > capacity_) reserve(std::min(bound, std::max({keep, capacity_ * 2, first_capacity})));
  const std::uint64_t drop = total - keep;
  const std::uint64_t from_old = std::min(drop, length_);
  if (from_old > 0) {
    // Old bytes are released before `append`, which relies on the room being there.
    start_ = (start_ + from_old) % capacity_;
    length_ -= from_old;
  }
  const std::uint64_t skip = drop - from_old;  // the head of `bytes` past the bound
  append(bytes.data() + skip, bytes.size() - skip);
  return drop;
}

std::size_t ByteRing::copy(std::uint64_t index, std::uint8_t* out, std::size_t size) const noexcept {
  // Also covers a ring that was never allocated, where the modulo below would divide by zero.
  if (index >= length_) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(size, length_ - index);
  const std::uint64_t at = (start_ + index) % capacity_;
  const std::uint64_t first = std::min(count, capacity_ - at);
  std::memcpy(out, data_.get() + at, static_cast<std::size_t>(first));
  if (count > first) std::memcpy(out + first, data_.get(), static_cast<std::size_t>(count - first));
  return static_cast<std::size_t>(count);
}

// ---- Live

void Live::push(std::span<const std::uint8_t> bytes, std::span<const TitleAt> titles) {
  const std::uint64_t bound = bound_bytes(bitrate.load());
  {
    std::lock_guard lock(buffer_mutex_);
    // Title offsets are relative to `bytes`, so the end position has to be taken before the push
    // changes it.
    const std::uint64_t first = dropped_ + bytes_.size();
    for (const TitleAt& t : titles) titles_.push_back({first + t.offset, t.title});
    // The front title goes only when the next one starts at or before the oldest held byte, so
    // that byte keeps its title: with titles at 0 and 900, both stay while dropped_ is 500, and
    // the first goes at 900.
    dropped_ += bytes_.push(bytes, bound);
    while (titles_.size() >= 2 && titles_[1].position <= dropped_) titles_.pop_front();
  }
  changed_.notify_all();
}

// Bytes already held stay readable; the reader reports the error only once it has used them up.
void Live::fail(std::string message) {
  {
    std::lock_guard lock(buffer_mutex_);
    error_ = std::move(message);
  }
  changed_.notify_all();
}

void Live::stop() {
  {
    std::lock_guard lock(buffer_mutex_);
    // The flag is atomic but still set under the mutex: otherwise a waiter that had just tested it
    // could miss the notification and sleep on.
    stopped_.store(true);
  }
  changed_.notify_all();
}

// Returns true once stopped, false when the time runs out; wake-ups caused by pushes only repeat
// the test.
bool Live::wait_stop(std::chrono::milliseconds wait) const {
  std::unique_lock lock(buffer_mutex_);
  return changed_.wait_for(lock, wait, [&] { return stopped_.load(); });
}

std::optional<std::string> Live::hint() const {
  std::lock_guard lock(hint_mutex_);
  return hint_;
}

void Live::set_hint(std::string hint) {
  std::lock_guard lock(hint_mutex_);
  hint_ = std::move(hint);
}

void Live::set_start_at(std::uint64_t position) {
  std::lock_guard lock(start_mutex_);
  start_at_ = position;
}

// A position set by `set_start_at` serves one opening and is then cleared; without one, reading
// begins at the oldest held byte. This nests start_mutex_ then buffer_mutex_, an order other code
// must not reverse.
std::uint64_t Live::open_position() {
  std::uint64_t position = 0;
  {
    std::lock_guard lock(start_mutex_);
    if (start_at_) {
      position = *start_at_;
      start_at_.reset();
    } else {
      std::lock_guard buffer(buffer_mutex_);
      position = dropped_;
    }
  }
  read_pos.store(position);
  return position;
}

void Live::note_paused(Clock::time_point now) {
  std::lock_guard lock(pause_mutex_);
  // A repeated pause keeps the first instant, so the time already paused is not lost.
  if (!since_) since_ = now;
}

void Live::note_resumed(Clock::time_point now) {
  std::lock_guard lock(pause_mutex_);
  if (!since_) return;
  if (now > *since_) paused_ += now - *since_;
  since_.reset();
}

std::optional<Live::Clock::time_point> Live::paused_since() const {
  std::lock_guard lock(pause_mutex_);
  return since_;
}

Live::Clock::duration Live::paused_total() const {
  std::lock_guard lock(pause_mutex_);
  return paused_;
}

void Live::go_live() {
  std::uint64_t target = 0;
  {
    // The buffer lock is released before `set_start_at` takes start_mutex_, since holding both
    // here would reverse the order in `open_position` and could deadlock.
    std::lock_guard lock(buffer_mutex_);
    target = live_edge_start(dropped_, bytes_.size(), bitrate.load());
  }
  // Nothing moves yet: the target takes effect at the next `open_position`. The pause total is
  // reset because the delay it measured is skipped.
  set_start_at(target);
  std::lock_guard lock(pause_mutex_);
  since_.reset();
  paused_ = Clock::duration{0};
}

Heard Live::heard(Clock::time_point now) const {
  Heard out;
  const std::uint64_t at = read_pos.load();
  std::lock_guard pause(pause_mutex_);
  out.paused = since_.has_value();
  // Adds the running pause to the finished ones: 30 s earlier plus 10 s so far gives 40 s.
  Clock::duration behind = paused_;
  if (since_ && now > *since_) behind += now - *since_;
  out.behind = std::chrono::duration_cast<std::chrono::nanoseconds>(behind);
  std::lock_guard buffer(buffer_mutex_);
  // Searches from the newest title back for the first that starts at or before the read position,
  // so a delayed listener sees the title being heard, not the latest one received.
  for (auto it = titles_.rbegin(); it != titles_.rend(); ++it) {
    if (it->position <= at) {
      out.title = it->title;
      break;
    }
  }
  return out;
}

std::uint64_t Live::dropped() const {
  std::lock_guard lock(buffer_mutex_);
  return dropped_;
}

std::uint64_t Live::held() const {
  std::lock_guard lock(buffer_mutex_);
  return bytes_.size();
}

std::vector<Title> Live::titles() const {
  std::lock_guard lock(buffer_mutex_);
  return {titles_.begin(), titles_.end()};
}

std::optional<std::string> Live::error() const {
  std::lock_guard lock(buffer_mutex_);
  return error_;
}

std::uint64_t Live::ring_capacity() const {
  std::lock_guard lock(buffer_mutex_);
  return bytes_.capacity();
}

// ---- the slot, stop and start

namespace active {

ActiveSlot& ACTIVE() {
  static ActiveSlot* slot = new ActiveSlot;  // lives until the process ends
  return *slot;
}

// Returns a shared reference, so the stream outlives its removal from the slot while a caller uses
// it.
std::shared_ptr<Live> current() {
  auto& slot = ACTIVE();
  std::lock_guard lock(slot.mutex);
  return slot.stream;
}

}  // namespace active

void stop() {
  std::shared_ptr<Live> taken;
  {
    auto& slot = active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    taken = std::move(slot.stream);
    slot.stream.reset();
  }
  // Called after the slot lock is released, so the slot mutex is never held while taking the
  // stream's own.
  if (taken) taken->stop();
}

namespace {

// Stops `live` when it is still current; always marks it stopped.
void stop_own(const std::shared_ptr<Live>& live) {
  {
    auto& slot = active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    // A later `start` may have put another stream in the slot; the comparison leaves that one
    // running.
    if (slot.stream == live) slot.stream.reset();
  }
  live->stop();
}

}  // namespace

Result<void> start(const std::string& url, std::optional<std::uint32_t> bitrate, Filler fill,
                   std::chrono::milliseconds deadline) {
  stop();
  auto live = std::make_shared<Live>(url, bitrate.value_or(0));
  {
    auto& slot = active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    // Published before the filler answers, so `stop` can reach the stream while this call is still
    // waiting.
    slot.stream = live;
  }
  auto report = std::make_shared<Report>();
  auto answer = report->get_future();
  platform::runtime::spawn_blocking(
      [fill = std::move(fill), live, report]() mutable { fill(std::move(live), std::move(*report)); });
  // Drops this thread's share of the report; kept, it could hold the promise open and make a task
  // that never ran look merely slow until the deadline.
  report.reset();
  // The default result, kept on a timeout and when the report is dropped without an answer.
  Result<void> got = fail(std::string(no_answer_text));
  if (answer.wait_for(deadline) == std::future_status::ready) {
    try {
      got = answer.get();
    } catch (const std::future_error&) {  // dropped unsent
    }
  }
  if (!got) stop_own(live);
  return got;
}

// ---- LiveReader

Result<std::size_t> LiveReader::read(std::uint8_t* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  Live& live = *live_;
  std::unique_lock lock(live.buffer_mutex_);
  // Set once per call, so wake-ups that bring no data do not extend the wait.
  const auto deadline = Live::Clock::now() + stall_;
  for (;;) {
    // Held bytes come before the error, but a stop wins over both and reads as end of stream.
    if (pos_ < live.dropped_ + live.bytes_.size()) {
      if (live.stopped_.load()) return std::size_t{0};
      // A reader overtaken by the ring jumps to the oldest byte left: position 100 with dropped_
      // at 500 resumes at 500.
      pos_ = std::max(pos_, live.dropped_);
      const std::size_t got = live.bytes_.copy(pos_ - live.dropped_, buffer, size);
      pos_ += got;
      live.read_pos.store(pos_);
      return got;
    }
    if (live.error_) {
      if (live.stopped_.load()) return std::size_t{0};
      return fail(*live.error_);
    }
    if (live.stopped_.load()) return std::size_t{0};
    if (cancel_ && cancel_->load()) return fail(std::string(live_only_text) + " : arrêt demandé");
    const auto now = Live::Clock::now();
    if (now >= deadline) return fail(std::string(silent_text));
    auto until = deadline;
    // Setting the cancel flag does not by itself signal `changed_`, so the wait is cut into slices
    // of at most 100 ms to look at it again.
    if (cancel_) until = std::min(until, now + cancel_slice);
    live.changed_.wait_until(lock, until);
  }
}

// Succeeds only inside the held range and leaves pos_ unchanged on failure. `end` is refused
// because a live stream has no known end.
Result<std::uint64_t> LiveReader::seek(Whence whence, std::int64_t offset) {
  std::uint64_t target = 0;
  switch (whence) {
    case Whence::start:
      if (offset < 0) return fail(std::string(live_only_text));
      target = static_cast<std::uint64_t>(offset);
      break;
    case Whence::current:
      if (offset < 0) {
        // Negating the lowest int64 directly would overflow; adding 1 first avoids it. For -5 this
        // gives 4 + 1 = 5.
        const auto back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
        if (back > pos_) return fail(std::string(live_only_text));
        target = pos_ - back;
      } else {
        const auto ahead = static_cast<std::uint64_t>(offset);
        if (ahead > std::numeric_limits<std::uint64_t>::max() - pos_) return fail(std::string(live_only_text));
        target = pos_ + ahead;
      }
      break;
    case Whence::end:
      return fail(std::string(live_only_text));
  }
  std::lock_guard lock(live_->buffer_mutex_);
  // The end position itself is allowed: the next read then waits for new bytes.
  if (target < live_->dropped_ || target > live_->dropped_ + live_->bytes_.size())
    return fail(std::string(live_only_text));
  pos_ = target;
  return target;
}

}  // namespace kal::core::live
