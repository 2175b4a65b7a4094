#include "platform/ffmpeg/format_input.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ffmpeg/error.hpp"
#include "platform/ffmpeg/packet.hpp"

namespace kal::platform::ffmpeg {

struct FormatInput::Source {
  std::shared_ptr<ByteSource> bytes;    // positional reads, or
  std::shared_ptr<StreamSource> stream;  // reads in order and seeks
  std::uint64_t origin = 0;              // the stream's position of the demuxer's 0
  std::int64_t position = 0;
  std::string error;             // the last failed read's text
  std::deque<Packet> pending;    // read by a seek, served before the demuxer
};

namespace {

constexpr int io_buffer_size = 64 * 1024;
// Packets of other streams a seek reads past before it gives up looking.
constexpr int landing_packet_limit = 4096;

int read_source(void* opaque, std::uint8_t* buffer, int size) {
  auto* source = static_cast<FormatInput::Source*>(opaque);
  auto got = source->stream ? source->stream->read(buffer, static_cast<std::size_t>(size))
                            : source->bytes->read_at(static_cast<std::uint64_t>(source->position), buffer,
                                                     static_cast<std::size_t>(size));
  if (!got) {
    source->error = std::move(got.error());
    return AVERROR(EIO);
  }
  if (*got == 0) return AVERROR_EOF;
  source->position += static_cast<std::int64_t>(*got);
  return static_cast<int>(*got);
}

// A stream: only from the start or the current position, as the stream allows.
std::int64_t seek_stream(FormatInput::Source& source, std::int64_t offset, int whence) {
  if (whence == SEEK_CUR) {
    if (offset > std::numeric_limits<std::int64_t>::max() - source.position) return AVERROR(EINVAL);
    offset += source.position;
  } else if (whence != SEEK_SET) {
    return AVERROR(ENOSYS);
  }
  if (offset < 0) return AVERROR(EINVAL);
  const std::uint64_t target = source.origin + static_cast<std::uint64_t>(offset);
  if (target < source.origin ||
      target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return AVERROR(EINVAL);
  auto moved = source.stream->seek(StreamSource::Whence::start, static_cast<std::int64_t>(target));
  if (!moved) return AVERROR(ESPIPE);
  source.position = offset;
  return offset;
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* source = static_cast<FormatInput::Source*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (source->stream) return seek_stream(*source, offset, whence);
  auto total = [&]() -> std::int64_t {
    const auto size = source->bytes->size();
    if (!size || *size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return AVERROR(ENOSYS);
    return static_cast<std::int64_t>(*size);
  };
  switch (whence) {
    case AVSEEK_SIZE:
      return total();
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += source->position;
      break;
    case SEEK_END: {
      const std::int64_t size = total();
      if (size < 0) return size;
      offset += size;
      break;
    }
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  source->position = offset;
  return offset;
}

// The size of an ID3v2 tag at the start of `head` (10 bytes at least), or
// none.
std::optional<std::int64_t> id3_size(const std::uint8_t* head) {
  if (std::memcmp(head, "ID3", 3) != 0) return std::nullopt;
  if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return std::nullopt;
  return 10 +
         (std::int64_t{head[6]} << 21 | std::int64_t{head[7]} << 14 | std::int64_t{head[8]} << 7 |
          std::int64_t{head[9]}) +
         ((head[5] & 0x10) ? 10 : 0);
}

// The hint's extension, lower-cased ASCII.
std::string hint_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

std::uint32_t be32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The length of the MPEG audio frame whose header is `h`, or 0 when `h` is
// no valid header (free bit rate included).
std::size_t mpeg_frame_length(std::uint32_t h) {
  if ((h & 0xFFE00000u) != 0xFFE00000u) return 0;
  const std::uint32_t version = (h >> 19) & 3, layer = (h >> 17) & 3, rate_index = (h >> 12) & 15,
                      sampling = (h >> 10) & 3, padding = (h >> 9) & 1;
  if (version == 1 || layer == 0 || rate_index == 0 || rate_index == 15 || sampling == 3) return 0;
  static constexpr std::uint16_t kbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr std::uint32_t rates[3] = {44100, 48000, 32000};
  const bool v1 = version == 3;
  const std::uint32_t rate = rates[sampling] >> (v1 ? 0 : version == 2 ? 1 : 2);
  const std::uint32_t bits = kbps[v1 ? 0 : 1][3 - layer][rate_index] * 1000u;
  if (layer == 3) return (12 * bits / rate + padding) * 4;  // layer I
  const std::uint32_t factor = layer == 1 && !v1 ? 72 : 144;
  return factor * bits / rate + padding;
}

// At least eight MPEG audio frames one after the other from the start of
// `b`, all of one version, layer and sampling rate.
bool mpeg_frames(std::span<const std::uint8_t> b) {
  constexpr int wanted = 8;
  constexpr std::uint32_t same = 0xFFFE0C00u;  // sync, version, layer, sampling rate
  std::size_t at = 0;
  std::uint32_t first = 0;
  for (int n = 0; n < wanted; ++n) {
    if (at + 4 > b.size()) return false;
    const std::uint32_t h = be32(b.data() + at);
    const std::size_t length = mpeg_frame_length(h);
    if (length < 4) return false;
    if (n == 0) first = h;
    else if ((h & same) != (first & same)) return false;
    at += length;
  }
  return true;
}

// The demuxer the library's probe settles on for the common audio
// containers, told by the bytes at the start of the stream (`b`, past an
// ID3v2 tag if any) under their usual extension; none for anything else,
// which the probe then decides. The probe runs every demuxer's prober over
// the first kilobytes, again for each doubling of them, which costs more
// than reading the whole header.
const AVInputFormat* format_by_signature(std::span<const std::uint8_t> b, const std::string& extension) {
  static const AVInputFormat* const flac = av_find_input_format("flac");
  static const AVInputFormat* const ogg = av_find_input_format("ogg");
  static const AVInputFormat* const wav = av_find_input_format("wav");
  static const AVInputFormat* const mov = av_find_input_format("mov");
  static const AVInputFormat* const mp3 = av_find_input_format("mp3");
  if (b.size() < 64) return nullptr;
  const auto is = [&](std::size_t at, std::string_view text) {
    return std::memcmp(b.data() + at, text.data(), text.size()) == 0;
  };
  if (extension == "flac" && is(0, "fLaC")) {
    // STREAMINFO first, of its own length, with sane block sizes and rate.
    const std::uint8_t* info = b.data() + 8;
    const unsigned min_block = info[0] << 8 | info[1], max_block = info[2] << 8 | info[3];
    const unsigned rate = info[10] << 12 | info[11] << 4 | info[12] >> 4;
    if ((b[4] & 0x7F) == 0 && b[5] == 0 && b[6] == 0 && b[7] == 34 && min_block >= 16 && max_block >= min_block &&
        rate > 0 && rate <= 655350)
      return flac;
    return nullptr;
  }
  if ((extension == "ogg" || extension == "oga" || extension == "opus") && is(0, "OggS") && b[4] == 0 &&
      (b[5] & 0x02) != 0)
    return ogg;
  if (extension == "wav" && is(0, "RIFF") && is(8, "WAVE") && is(12, "fmt ")) {
    const unsigned tag = b[20] | b[21] << 8;
    if (tag == 1 || tag == 3 || tag == 0xFFFE) return wav;
    return nullptr;
  }
  if ((extension == "m4a" || extension == "mp4" || extension == "m4b") && is(4, "ftyp")) {
    for (const std::string_view brand : {"M4A ", "M4B ", "mp41", "mp42", "isom", "iso2"})
      if (is(8, brand)) return mov;
    return nullptr;
  }
  if (extension == "mp3" && mpeg_frames(b)) return mp3;
  return nullptr;
}

// The demuxer for the source when its first bytes tell it (see
// format_by_signature); past an ID3v2 tag (MP3, ADTS, some FLAC) the
// library's probe of what follows it otherwise. Its own probe skips such a
// tag only once its buffer covers it, doubling the buffer and running every
// prober again at each step; with a cover of some hundred kilobytes that is
// most of the cost of opening the file. None when unsure: the library's
// probe decides.
const AVInputFormat* known_format(ByteSource& source, const std::string& name) {
  constexpr std::size_t window = 16 * 1024;
  std::vector<std::uint8_t> buffer(window + AVPROBE_PADDING_SIZE, 0);
  auto got = source.read_at(0, buffer.data(), window);
  if (!got || *got < 10) return nullptr;
  const std::string extension = hint_extension(name);
  const auto size = id3_size(buffer.data());
  if (!size) return format_by_signature({buffer.data(), *got}, extension);
  got = source.read_at(static_cast<std::uint64_t>(*size), buffer.data(), window);
  if (!got || *got == 0) return nullptr;
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(*got), buffer.end(), 0);
  if (const auto* format = format_by_signature({buffer.data(), *got}, extension)) return format;
  AVProbeData probe{};
  probe.filename = name.c_str();
  probe.buf = buffer.data();
  probe.buf_size = static_cast<int>(*got);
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

namespace {

std::string probe_name(std::string_view extension) {
  std::string hint = "x";
  if (!extension.empty()) {
    hint += '.';
    hint += extension;
  }
  return hint;
}

}  // namespace

Result<FormatInput> FormatInput::open(int fd, const std::string& name, const InputOptions& options) {
  auto source = std::make_unique<Source>();
  source->bytes = std::make_shared<FileSource>(fd);
  return open_source(std::move(source), name, options);
}

Result<FormatInput> FormatInput::open(std::shared_ptr<ByteSource> bytes, std::string_view extension,
                                      const InputOptions& options) {
  if (bytes == nullptr) return fail(error_text(AVERROR(EINVAL)));
  auto source = std::make_unique<Source>();
  source->bytes = std::move(bytes);
  return open_source(std::move(source), probe_name(extension), options);
}

Result<FormatInput> FormatInput::open(std::shared_ptr<StreamSource> stream, std::uint64_t origin,
                                      std::string_view extension, const InputOptions& options) {
  if (stream == nullptr) return fail(error_text(AVERROR(EINVAL)));
  auto source = std::make_unique<Source>();
  source->stream = std::move(stream);
  source->origin = origin;
  return open_source(std::move(source), probe_name(extension), options);
}

Result<FormatInput> FormatInput::open_source(std::unique_ptr<Source> source, const std::string& name,
                                             const InputOptions& options) {
  FormatInput input;
  input.source_ = std::move(source);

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
  const AVInputFormat* format = input.source_->bytes ? known_format(*input.source_->bytes, name) : nullptr;
  input.source_->error.clear();
  const int rc = avformat_open_input(&context, name.c_str(), format, nullptr);
  if (rc < 0) return fail(input.failure(rc));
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

// A failed read of the source names itself, whatever the library made of it
// (an I/O error, invalid data, or an early end).
std::string FormatInput::failure(int code) const {
  if (source_ != nullptr && !source_->error.empty()) return source_->error;
  return error_text(code);
}

Result<void> FormatInput::read_packet(Packet& packet) {
  packet.unref();
  if (!source_->pending.empty()) {
    av_packet_move_ref(packet.get(), source_->pending.front().get());
    source_->pending.pop_front();
    return {};
  }
  const int rc = av_read_frame(context_, packet.get());
  if (rc < 0) return fail(failure(rc));
  return {};
}

Result<const AVPacket*> FormatInput::peek_packet(std::size_t ahead) {
  while (source_->pending.size() <= ahead) {
    Packet packet;
    const int rc = av_read_frame(context_, packet.get());
    if (rc < 0) return fail(failure(rc));
    source_->pending.push_back(std::move(packet));
  }
  return source_->pending[ahead].get();
}

Result<void> FormatInput::find_stream_info() {
  const int rc = avformat_find_stream_info(context_, nullptr);
  if (rc < 0) return fail(failure(rc));
  return {};
}

Result<std::int64_t> FormatInput::seek(int stream_index, std::int64_t frame, SeekMode mode,
                                       AVCodecContext* decoder) {
  if (stream_index < 0 || static_cast<unsigned>(stream_index) >= context_->nb_streams)
    return fail(error_text(AVERROR_STREAM_NOT_FOUND));
  const AVStream* stream = context_->streams[stream_index];
  const int rate = stream->codecpar->sample_rate;
  if (rate <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0)
    return fail(error_text(AVERROR(EINVAL)));
  const AVRational samples{1, rate};
  const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  frame = std::max<std::int64_t>(frame, 0);
  // Rounded down, and kept clear of the largest timestamp.
  const std::int64_t offset = av_rescale_q_rnd(frame, samples, stream->time_base, AV_ROUND_DOWN);
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 2;
  const std::int64_t ts = std::min(offset, limit - std::max<std::int64_t>(start, 0)) + start;

  source_->error.clear();
  const int rc = mode == SeekMode::Coarse
                     ? av_seek_frame(context_, stream_index, ts, AVSEEK_FLAG_BACKWARD)
                     : avformat_seek_file(context_, stream_index, std::numeric_limits<std::int64_t>::min(), ts,
                                          ts, 0);
  if (rc < 0) return fail(failure(rc));
  source_->pending.clear();
  if (decoder != nullptr) avcodec_flush_buffers(decoder);

  for (int i = 0; i < landing_packet_limit; ++i) {
    Packet packet;
    const int got = av_read_frame(context_, packet.get());
    if (got == AVERROR_EOF) return frame;
    if (got < 0) return fail(failure(got));
    const bool ours = packet->stream_index == stream_index;
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    source_->pending.push_back(std::move(packet));
    if (!ours) continue;
    if (pts == AV_NOPTS_VALUE) return frame;
    return std::max<std::int64_t>(av_rescale_q_rnd(pts - start, stream->time_base, samples, AV_ROUND_DOWN), 0);
  }
  return frame;
}

}  // namespace kal::platform::ffmpeg
