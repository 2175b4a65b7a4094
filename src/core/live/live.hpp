#pragma once
// The live stream of the internet radio, as the play thread sees it: the
// process-wide slot holding the current stream, which stays empty until the
// radio fills it, and the few values the play thread reads from a stream.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

 private:
  mutable std::mutex start_mutex_;
  std::optional<std::uint64_t> pending_start_;
  std::uint64_t reader_start_ = 0;
  mutable std::mutex buffer_mutex_;
  std::uint64_t oldest_offset_ = 0;
  mutable std::mutex hint_mutex_;
  std::optional<std::string> format_hint_;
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

}  // namespace kal::core::live
