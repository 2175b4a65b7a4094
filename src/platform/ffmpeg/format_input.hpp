#pragma once
// An FFmpeg demuxer over bytes we read ourselves. The library reads only
// through our buffered ByteSource (a file by pread, memory, ...): it never
// opens a path, so a name such as "concat:…" or "http:…" means nothing to
// it, and nested opens (playlists, references to other files) are refused.
// Move-only; one thread at a time; blocking.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ffmpeg/byte_source.hpp"
#include "platform/ffmpeg/stream_source.hpp"
#include "platform/result.hpp"

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace kal::platform::ffmpeg {

class Packet;

struct InputOptions {
  // Upper bound of the bytes find_stream_info reads; 0 keeps the default.
  std::int64_t probesize = 0;
};

// Coarse: the demuxer's nearest entry point at or before the target.
// Accurate: a position that must not pass the target.
enum class SeekMode { Coarse, Accurate };

class FormatInput {
 public:
  // Probes the container of the file open on `fd` (borrowed: it must stay
  // open while this lives) and reads its header. `name` is only the probe's
  // hint (its extension); nothing is opened by it. Fails with the library's
  // error text.
  static Result<FormatInput> open(int fd, const std::string& name, const InputOptions& options = {});
  // The same over `source`, with "x.<extension>" ("x" without one) as the
  // probe's hint. A failed read of the source fails with its text.
  static Result<FormatInput> open(std::shared_ptr<ByteSource> source, std::string_view extension,
                                  const InputOptions& options = {});
  // The same over a stream whose position `origin` is the demuxer's 0: its
  // seeks from the start or the current position go to the stream (which
  // may refuse them); its length and seeks from the end are refused.
  static Result<FormatInput> open(std::shared_ptr<StreamSource> stream, std::uint64_t origin,
                                  std::string_view extension, const InputOptions& options = {});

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
  // The packet `ahead` places after the next one (0: the next one), read
  // ahead and kept for read_packet. Valid until the next read or seek.
  // Fails as read_packet.
  Result<const AVPacket*> peek_packet(std::size_t ahead = 0);

  // Moves stream `stream_index` to `frame` (in its own samples, from the
  // stream's start) and flushes `decoder` when given. The answer is the
  // landing: the next packet's position in samples (never below 0), that
  // packet and those read before it kept for the next reads. At the end of
  // the file the landing is `frame`. Fails with the library's error text.
  Result<std::int64_t> seek(int stream_index, std::int64_t frame, SeekMode mode,
                            AVCodecContext* decoder = nullptr);

  struct Source;

 private:
  FormatInput() = default;
  static Result<FormatInput> open_source(std::unique_ptr<Source> source, const std::string& name,
                                         const InputOptions& options);
  std::string failure(int code) const;
  void reset() noexcept;

  AVFormatContext* context_ = nullptr;
  AVIOContext* io_ = nullptr;
  std::unique_ptr<Source> source_;
};

}  // namespace kal::platform::ffmpeg
