#pragma once
// An FFmpeg demuxer over a file we opened ourselves. The library reads only
// through our buffered source (pread on the descriptor): it never opens a
// path, so a name such as "concat:…" or "http:…" means nothing to it, and
// nested opens (playlists, references to other files) are refused.
// Move-only; one thread at a time; blocking.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.hpp"

struct AVFormatContext;
struct AVIOContext;

namespace kal::platform::ffmpeg {

class Packet;

struct InputOptions {
  // Upper bound of the bytes find_stream_info reads; 0 keeps the default.
  std::int64_t probesize = 0;
};

class FormatInput {
 public:
  // Probes the container of the file open on `fd` (borrowed: it must stay
  // open while this lives) and reads its header. `name` is only the probe's
  // hint (its extension); nothing is opened by it. Fails with the library's
  // error text.
  static Result<FormatInput> open(int fd, const std::string& name, const InputOptions& options = {});

  FormatInput(FormatInput&& other) noexcept;
  FormatInput& operator=(FormatInput&& other) noexcept;
  FormatInput(const FormatInput&) = delete;
  FormatInput& operator=(const FormatInput&) = delete;
  ~FormatInput();

  AVFormatContext* get() const noexcept { return context_; }
  AVFormatContext* operator->() const noexcept { return context_; }

  // Reads (and decodes) the start of the streams until their parameters are
  // known. Fails with the library's error text.
  Result<void> find_stream_info();

  // The next packet of any stream into `packet` (its old data dropped).
  // Fails with the library's error text, "End of file" at the end.
  Result<void> read_packet(Packet& packet);

  struct Source;

 private:
  FormatInput() = default;
  void reset() noexcept;

  AVFormatContext* context_ = nullptr;
  AVIOContext* io_ = nullptr;
  std::unique_ptr<Source> source_;
};

}  // namespace kal::platform::ffmpeg
