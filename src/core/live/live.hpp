#pragma once
// The live radio stream: a bounded time-shift buffer of the station's bytes
// with the titles announced in them, the process-wide slot of the current
// one, its blocking and seekable reader, and the start handshake with the
// task that fills it. Positions are absolute byte offsets since the stream
// began (the first byte received is 0).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ffmpeg/stream_source.hpp"
#include "platform/result.hpp"

namespace kal::core::live {

inline constexpr std::string_view live_only_text = "flux en direct";
inline constexpr std::string_view silent_text = "la radio n'envoie plus rien";
inline constexpr std::string_view no_answer_text = "la radio ne répond pas";

// Bytes kept for a nominal rate: 30 minutes at max(kbit/s, 32), at most 80 MiB.
std::uint64_t bound_bytes(std::uint32_t bitrate) noexcept;

// Where a return to the live edge starts: two seconds (at max(kbit/s, 32))
// before the newest byte of the held [start, start + length), never before start.
std::uint64_t live_edge_start(std::uint64_t start, std::uint64_t length, std::uint32_t bitrate) noexcept;

// A contiguous byte ring grown by doubling up to what it must hold, then
// wrapping: the front is dropped by moving its start. Not locked.
class ByteRing {
 public:
  std::uint64_t size() const noexcept { return length_; }
  std::uint64_t capacity() const noexcept { return capacity_; }
  // Appends `bytes`, keeping at most `bound` bytes: answers how many were
  // dropped from the front (old bytes first, then the head of `bytes`).
  std::uint64_t push(std::span<const std::uint8_t> bytes, std::uint64_t bound);
  // Copies up to `size` bytes from `index` (0: the oldest) into `out`, in
  // at most two slices; answers the count.
  std::size_t copy(std::uint64_t index, std::uint8_t* out, std::size_t size) const noexcept;

 private:
  void reserve(std::uint64_t wanted);
  void append(const std::uint8_t* data, std::uint64_t size) noexcept;
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint64_t capacity_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t length_ = 0;
};

// A title announced inside a pushed chunk, at a byte offset into it.
struct TitleAt {
  std::uint64_t offset = 0;
  std::string title;
};

// A title in force from an absolute position on.
struct Title {
  std::uint64_t position = 0;
  std::string title;
  bool operator==(const Title&) const = default;
};

// What the listener hears now (see Live::heard).
struct Heard {
  std::optional<std::string> title;  // the title in force at the read position
  bool paused = false;
  std::chrono::nanoseconds behind{0};  // time accumulated by pauses
};

class LiveReader;

// One live stream's buffer, shared by the slot, its filling task, readers
// and commands. Every method may be called from any thread.
class Live {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Live(std::string url = {}, std::uint32_t rate = 0) : url_(std::move(url)) { bitrate.store(rate); }
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  const std::string& url() const noexcept { return url_; }

  // The filling task: appends `bytes` with the titles that begin in them,
  // trims the front past the bound (from `bitrate` now), wakes the readers.
  void push(std::span<const std::uint8_t> bytes, std::span<const TitleAt> titles = {});
  // The filling task, after the start: readers see `message` once the held
  // bytes are read. Wakes the readers.
  void fail(std::string message);
  // Sets `stopped` under the buffer lock and wakes every waiter.
  void stop();
  bool is_stopped() const noexcept { return stopped_.load(); }
  // The stop flag itself (a transfer's stop).
  const std::atomic<bool>& stopped_flag() const noexcept { return stopped_; }
  // Waits up to `wait` for a stop: whether it came. Blocking.
  bool wait_stop(std::chrono::milliseconds wait) const;

  // The container or codec learnt from the stream ("mp3", "aac", …).
  std::optional<std::string> hint() const;
  void set_hint(std::string hint);

  // The pending start of the next reader.
  void set_start_at(std::uint64_t position);
  // The engine opening the stream: the pending start (taken) or the oldest
  // held byte; stored in read_pos.
  std::uint64_t open_position();

  // Pause and resume of local playback: a pause already noted keeps its
  // moment; a resume adds the time since it (0 if the clock went back).
  void note_paused(Clock::time_point now);
  void note_resumed(Clock::time_point now);
  std::optional<Clock::time_point> paused_since() const;
  Clock::duration paused_total() const;

  // Return to the live edge: the next reader starts two seconds before the
  // newest byte; the pause record is cleared.
  void go_live();
  // The title at read_pos and the pause delay at `now` (pause lock, then
  // buffer lock).
  Heard heard(Clock::time_point now) const;

  // Snapshots under the buffer lock.
  std::uint64_t dropped() const;
  std::uint64_t held() const;
  std::vector<Title> titles() const;
  std::optional<std::string> error() const;
  std::uint64_t ring_capacity() const;

  // Where the current reader has reached; written by readers.
  std::atomic<std::uint64_t> read_pos{0};
  // Nominal kbit/s, 0 unknown; sets the bound.
  std::atomic<std::uint32_t> bitrate{0};

 private:
  friend class LiveReader;
  const std::string url_;
  mutable std::mutex buffer_mutex_;
  mutable std::condition_variable changed_;
  ByteRing bytes_;
  std::deque<Title> titles_;
  std::optional<std::string> error_;
  std::uint64_t dropped_ = 0;
  std::atomic<bool> stopped_{false};

  mutable std::mutex hint_mutex_;
  std::optional<std::string> hint_;
  mutable std::mutex start_mutex_;
  std::optional<std::uint64_t> start_at_;
  mutable std::mutex pause_mutex_;
  std::optional<Clock::time_point> since_;
  Clock::duration paused_{0};
};

namespace active {

// The slot of the current live stream; made on first use.
struct ActiveSlot {
  std::mutex mutex;
  std::shared_ptr<Live> stream;
};
ActiveSlot& ACTIVE();

// A shared handle of the current stream, or null when none plays.
std::shared_ptr<Live> current();

}  // namespace active

// Takes the current stream out of the slot and stops it; nothing when none.
void stop();

// The one-shot start report of a filling task: success after its first
// push, or its failure text. Dropped unsent, the starter sees silence.
using Report = std::promise<Result<void>>;
// A filling task's body (the radio's live::run): runs on the blocking pool.
using Filler = std::function<void(std::shared_ptr<Live>, Report)>;

// Stops the current stream, makes a new one for `url` and `bitrate` (0 when
// none) current, runs `fill` on the blocking pool and waits up to
// `deadline` for its report. A failure or silence stops this stream only
// (a newer one, made meanwhile, stays) and answers the task's text or "la
// radio ne répond pas". Blocking.
Result<void> start(const std::string& url, std::optional<std::uint32_t> bitrate, Filler fill,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20));

// A blocking, seekable reader of one stream from a position. A read waits at
// most `stall` for bytes ("la radio n'envoie plus rien"); a raised `cancel`
// (the play session's stop, looked at every 100 ms) ends a waiting read.
class LiveReader final : public platform::ffmpeg::StreamSource {
 public:
  LiveReader(std::shared_ptr<Live> live, std::uint64_t position,
             std::shared_ptr<const std::atomic<bool>> cancel = {},
             std::chrono::milliseconds stall = std::chrono::seconds(20))
      : live_(std::move(live)), pos_(position), cancel_(std::move(cancel)), stall_(stall) {}

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override;
  // Inside the held bytes only, both ends included; never from the end.
  Result<std::uint64_t> seek(Whence whence, std::int64_t offset) override;

 private:
  std::shared_ptr<Live> live_;
  std::uint64_t pos_;
  std::shared_ptr<const std::atomic<bool>> cancel_;
  std::chrono::milliseconds stall_;
};

}  // namespace kal::core::live
