#pragma once
// An FFmpeg audio decoder (AVCodecContext) and the frames it fills (AVFrame).
// Move-only; one thread at a time; nothing here blocks on I/O.
#include <expected>
#include <string>
#include <string_view>

#include "platform/result.hpp"

struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace kal::platform::ffmpeg {

// The one maker of this file's failure texts: "<what>: <library text>".
std::string decoder_error(std::string_view what, int code);

// One AVFrame, allocated on construction and freed on destruction.
class Frame {
 public:
  Frame();  // aborts as the library does when memory runs out
  Frame(Frame&& other) noexcept : frame_(other.frame_) { other.frame_ = nullptr; }
  Frame& operator=(Frame&& other) noexcept;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame();

  AVFrame* get() const noexcept { return frame_; }
  AVFrame* operator->() const noexcept { return frame_; }
  void unref() noexcept;

 private:
  AVFrame* frame_ = nullptr;
};

struct DecoderOptions {
  // The sample format asked of decoders that can choose (libopus: float);
  // -1 leaves the decoder's own.
  int request_sample_fmt = -1;
};

enum class ReceiveStatus { Frame, Again, End };

// A decoder failure: the library's AVERROR code beside its text.
struct DecodeError {
  int code = 0;
  std::string text;  // "<call>: <library text>"

  // The input is damaged (AVERROR_INVALIDDATA).
  bool invalid_data() const noexcept;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

class CodecContext {
 public:
  // A decoder `codec` opened on the stream parameters `parameters`. Fails
  // with the library's error text.
  static Result<CodecContext> open(const AVCodec* codec, const AVCodecParameters* parameters,
                                   const DecoderOptions& options = {});

  CodecContext(CodecContext&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }
  CodecContext& operator=(CodecContext&& other) noexcept;
  CodecContext(const CodecContext&) = delete;
  CodecContext& operator=(const CodecContext&) = delete;
  ~CodecContext();

  AVCodecContext* get() const noexcept { return context_; }
  AVCodecContext* operator->() const noexcept { return context_; }

  // Hands a packet to the decoder; null drains it. A full decoder
  // (EAGAIN) or a drained one (EOF) is not an error and answers false:
  // receive frames first, then send again. Any other failure carries its
  // code (invalid data, ...).
  DecodeResult<bool> send(const AVPacket* packet);
  // The next decoded frame into `frame` (its old data dropped): Frame,
  // Again (more input wanted) or End (drained); failures carry their code.
  DecodeResult<ReceiveStatus> receive(Frame& frame);
  // The same, failing with the text alone.
  Result<bool> send_packet(const AVPacket* packet);
  Result<ReceiveStatus> receive_frame(Frame& frame);
  // Forgets buffered data (after a seek).
  void flush() noexcept;

 private:
  CodecContext() = default;
  AVCodecContext* context_ = nullptr;
};

}  // namespace kal::platform::ffmpeg
