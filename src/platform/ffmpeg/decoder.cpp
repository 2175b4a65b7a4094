/*
 * Wraps a libavcodec decoder and its frames in move-only owners. A caller opens a context, sends
 * packets and receives frames until Again asks for more input; a null packet starts the drain,
 * which finishes with End. send and receive keep the library's code beside the text, while
 * send_packet and receive_frame call them and pass on the text alone.
 */
#include "platform/ffmpeg/decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdlib>

#include "platform/ffmpeg/error.hpp"

namespace kal::platform::ffmpeg {

std::string decoder_error(std::string_view what, int code) {
  std::string text(what);
  text += ": ";
  text += error_text(code);
  return text;
}

Frame::Frame() : frame_(av_frame_alloc()) {
  if (frame_ == nullptr) std::abort();
}

Frame& Frame::operator=(Frame&& other) noexcept {
  if (this != &other) {
    // Frees the frame held so far, or its pointer would be lost; the null left in the other makes
    // its destructor do nothing.
    av_frame_free(&frame_);
    frame_ = other.frame_;
    other.frame_ = nullptr;
  }
  return *this;
}

Frame::~Frame() {
  av_frame_free(&frame_);
}

void Frame::unref() noexcept {
  if (frame_ != nullptr) av_frame_unref(frame_);
}

Result<CodecContext> CodecContext::open(const AVCodec* codec, const AVCodecParameters* parameters,
                                        const DecoderOptions& options) {
  if (codec == nullptr) return fail(decoder_error("avcodec_open2", AVERROR_DECODER_NOT_FOUND));
  // Owns the context from its allocation on, so the early returns below free it.
  CodecContext decoder;
  decoder.context_ = avcodec_alloc_context3(codec);
  if (decoder.context_ == nullptr) return fail(decoder_error("avcodec_alloc_context3", AVERROR(ENOMEM)));
  if (parameters != nullptr) {
    const int rc = avcodec_parameters_to_context(decoder.context_, parameters);
    if (rc < 0) return fail(decoder_error("avcodec_parameters_to_context", rc));
  }
  // Must come before avcodec_open2, where the decoder picks its output format. Format 0 is a real
  // one, so a negative value stands for no request.
  if (options.request_sample_fmt >= 0)
    decoder.context_->request_sample_fmt = static_cast<AVSampleFormat>(options.request_sample_fmt);
  const int rc = avcodec_open2(decoder.context_, codec, nullptr);
  if (rc < 0) return fail(decoder_error("avcodec_open2", rc));
  return decoder;
}

CodecContext& CodecContext::operator=(CodecContext&& other) noexcept {
  if (this != &other) {
    avcodec_free_context(&context_);
    context_ = other.context_;
    other.context_ = nullptr;
  }
  return *this;
}

CodecContext::~CodecContext() {
  avcodec_free_context(&context_);
}

bool DecodeError::invalid_data() const noexcept {
  return code == AVERROR_INVALIDDATA;
}

DecodeResult<bool> CodecContext::send(const AVPacket* packet) {
  const int rc = avcodec_send_packet(context_, packet);
  // The packet was not taken in either case. EAGAIN passes once frames are received; after EOF the
  // decoder accepts packets again only after a flush.
  if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
  if (rc < 0) return std::unexpected(DecodeError{rc, decoder_error("avcodec_send_packet", rc)});
  return true;
}

DecodeResult<ReceiveStatus> CodecContext::receive(Frame& frame) {
  const int rc = avcodec_receive_frame(context_, frame.get());
  if (rc == 0) return ReceiveStatus::Frame;
  if (rc == AVERROR(EAGAIN)) return ReceiveStatus::Again;
  if (rc == AVERROR_EOF) return ReceiveStatus::End;
  return std::unexpected(DecodeError{rc, decoder_error("avcodec_receive_frame", rc)});
}

Result<bool> CodecContext::send_packet(const AVPacket* packet) {
  auto sent = send(packet);
  if (!sent) return fail(std::move(sent.error().text));
  return *sent;
}

Result<ReceiveStatus> CodecContext::receive_frame(Frame& frame) {
  auto got = receive(frame);
  if (!got) return fail(std::move(got.error().text));
  return *got;
}

void CodecContext::flush() noexcept {
  // Also ends the drained state, so decoding can go on with new packets; a moved-from context
  // holds null and is skipped.
  if (context_ != nullptr) avcodec_flush_buffers(context_);
}

}  // namespace kal::platform::ffmpeg
