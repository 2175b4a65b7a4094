#include "platform/ffmpeg/format_input.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ffmpeg/error.hpp"
#include "platform/ffmpeg/packet.hpp"

namespace kal::platform::ffmpeg {

struct FormatInput::Source {
  int fd = -1;
  std::int64_t position = 0;
};

namespace {

constexpr int io_buffer_size = 64 * 1024;

int read_source(void* opaque, std::uint8_t* buffer, int size) {
  auto* source = static_cast<FormatInput::Source*>(opaque);
  for (;;) {
    const ssize_t got = ::pread(source->fd, buffer, static_cast<std::size_t>(size), source->position);
    if (got < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    if (got == 0) return AVERROR_EOF;
    source->position += got;
    return static_cast<int>(got);
  }
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* source = static_cast<FormatInput::Source*>(opaque);
  whence &= ~AVSEEK_FORCE;
  struct stat st {};
  switch (whence) {
    case AVSEEK_SIZE:
      if (::fstat(source->fd, &st) != 0) return AVERROR(errno);
      return st.st_size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += source->position;
      break;
    case SEEK_END:
      if (::fstat(source->fd, &st) != 0) return AVERROR(errno);
      offset += st.st_size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  source->position = offset;
  return offset;
}

// A file that begins with an ID3v2 tag (MP3, ADTS, some FLAC): the format of
// what follows the tag. The library's own probe skips such a tag only once
// its buffer covers it, doubling the buffer and running every prober again
// at each step; with a cover of some hundred kilobytes that is most of the
// cost of opening the file. None when unsure: the library's probe decides.
const AVInputFormat* probe_after_id3(int fd, const std::string& name) {
  std::uint8_t head[10];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, "ID3", 3) != 0)
    return nullptr;
  if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return nullptr;
  const std::int64_t size = 10 +
                            (std::int64_t{head[6]} << 21 | std::int64_t{head[7]} << 14 |
                             std::int64_t{head[8]} << 7 | std::int64_t{head[9]}) +
                            ((head[5] & 0x10) ? 10 : 0);
  constexpr std::size_t window = 16 * 1024;
  std::vector<std::uint8_t> buffer(window + AVPROBE_PADDING_SIZE, 0);
  const ssize_t got = ::pread(fd, buffer.data(), window, size);
  if (got <= 0) return nullptr;
  AVProbeData probe{};
  probe.filename = name.c_str();
  probe.buf = buffer.data();
  probe.buf_size = static_cast<int>(got);
  probe.mime_type = "";
  int score = 0;
  const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
  return score > AVPROBE_SCORE_RETRY ? format : nullptr;
}

// The analysed file is the only one the library may read.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

Result<FormatInput> FormatInput::open(int fd, const std::string& name, const InputOptions& options) {
  FormatInput input;
  input.source_ = std::make_unique<Source>();
  input.source_->fd = fd;

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_size));
  if (buffer == nullptr) return fail(error_text(AVERROR(ENOMEM)));
  input.io_ =
      avio_alloc_context(buffer, io_buffer_size, 0, input.source_.get(), read_source, nullptr, seek_source);
  if (input.io_ == nullptr) {
    av_free(buffer);
    return fail(error_text(AVERROR(ENOMEM)));
  }

  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) return fail(error_text(AVERROR(ENOMEM)));
  context->pb = input.io_;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->io_open = refuse_open;
  if (options.probesize > 0) context->probesize = options.probesize;

  // On failure the library frees the context (not our source).
  const int rc = avformat_open_input(&context, name.c_str(), probe_after_id3(fd, name), nullptr);
  if (rc < 0) return fail(error_text(rc));
  input.context_ = context;
  return input;
}

FormatInput::FormatInput(FormatInput&& other) noexcept
    : context_(other.context_), io_(other.io_), source_(std::move(other.source_)) {
  other.context_ = nullptr;
  other.io_ = nullptr;
}

FormatInput& FormatInput::operator=(FormatInput&& other) noexcept {
  if (this != &other) {
    reset();
    context_ = other.context_;
    io_ = other.io_;
    source_ = std::move(other.source_);
    other.context_ = nullptr;
    other.io_ = nullptr;
  }
  return *this;
}

FormatInput::~FormatInput() {
  reset();
}

void FormatInput::reset() noexcept {
  if (context_ != nullptr) avformat_close_input(&context_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);  // the library may have replaced our buffer
    avio_context_free(&io_);
  }
  source_.reset();
}

Result<void> FormatInput::read_packet(Packet& packet) {
  packet.unref();
  const int rc = av_read_frame(context_, packet.get());
  if (rc < 0) return fail(error_text(rc));
  return {};
}

Result<void> FormatInput::find_stream_info() {
  const int rc = avformat_find_stream_info(context_, nullptr);
  if (rc < 0) return fail(error_text(rc));
  return {};
}

}  // namespace kal::platform::ffmpeg
