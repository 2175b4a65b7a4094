#pragma once
// The live stream of the internet radio, as the play thread sees it: the
// process-wide slot holding the current stream, which stays empty until the
// radio fills it, and the few values the play thread reads from a stream.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/ffmpeg/byte_source.hpp"

namespace kal::core::live {

// One live stream's buffer, shared by the radio and the readers.
class Live {
 public:
  // The pending start position, taken once (the next take answers none).
  std::optional<std::uint64_t> take_pending_start();
  void set_pending_start(std::optional<std::uint64_t> position);
  // Where the latest reader started.
  std::uint64_t reader_start() const;
  void set_reader_start(std::uint64_t position);
  // The stream offset of the oldest byte the buffer still holds.
  std::uint64_t oldest_offset() const;
  void set_oldest_offset(std::uint64_t offset);
  // The container hint ("mp3", "aac", …), when known.
  std::optional<std::string> format_hint() const;
  void set_format_hint(std::optional<std::string> hint);

  // The radio adds the stream's bytes; the buffer keeps at most
  // `held_limit` of them, dropping the oldest.
  void append(std::span<const std::uint8_t> bytes);
  // No more bytes will come.
  void end_stream();
  void set_held_limit(std::size_t bytes);
  // The bytes held now: [oldest_offset, oldest_offset + held_length).
  std::size_t held_length() const;

  // The time-shift clock: when the listener paused (none while playing) and
  // the time spent paused before. A pause already noted keeps its moment.
  void note_paused(std::chrono::system_clock::time_point now);
  // Adds the time since the noted pause (0 if the clock went back) and clears it.
  void note_resumed(std::chrono::system_clock::time_point now);
  std::optional<std::chrono::system_clock::time_point> paused_at() const;
  std::chrono::system_clock::duration paused_total() const;

  enum class Read { Bytes, Ended, Outside, Waiting };
  // Up to `size` bytes at stream offset `offset` into `out` (their count in
  // `got`). Waits at most `wait` for bytes not yet there: Waiting when none
  // came. Outside when the offset lies before the held bytes.
  Read read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size, std::size_t& got,
               std::chrono::milliseconds wait);

 private:
  mutable std::mutex start_mutex_;
  std::optional<std::uint64_t> pending_start_;
  std::uint64_t reader_start_ = 0;
  mutable std::mutex buffer_mutex_;
  std::condition_variable buffer_changed_;
  std::uint64_t oldest_offset_ = 0;
  std::deque<std::uint8_t> bytes_;
  std::size_t held_limit_ = std::size_t{64} << 20;
  bool ended_ = false;
  mutable std::mutex hint_mutex_;
  std::optional<std::string> format_hint_;
  mutable std::mutex clock_mutex_;
  std::optional<std::chrono::system_clock::time_point> paused_at_;
  std::chrono::system_clock::duration paused_total_{};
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

// Ends the live stream; nothing until the radio runs one.
void stop();

// A demuxer's byte source over a live stream, from a start offset. Reads
// move only inside the bytes the stream still holds; anything else fails
// with "flux en direct". A raised `cancel` ends a waiting read.
class LiveReader final : public platform::ffmpeg::ByteSource {
 public:
  LiveReader(std::shared_ptr<Live> stream, std::uint64_t start, std::shared_ptr<std::atomic<bool>> cancel)
      : stream_(std::move(stream)), start_(start), cancel_(std::move(cancel)) {}

  // Offsets are relative to the start: the demuxer sees a stream from 0.
  Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override;
  std::optional<std::uint64_t> size() override { return std::nullopt; }

 private:
  std::shared_ptr<Live> stream_;
  std::uint64_t start_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace kal::core::live
