#pragma once
// The process-wide registry every decoder of the playback engine is made
// from: a whitelist of FFmpeg codec ids, each with the decoder that serves
// it. Built once, on first use, from any thread; read-only afterwards.
#include <span>

#include "platform/ffmpeg/decoder.hpp"
#include "platform/result.hpp"

struct AVCodec;
struct AVCodecParameters;
struct AVStream;

namespace kal::core::audio_player {

struct CodecEntry {
  int codec_id = 0;             // AVCodecID
  const AVCodec* codec = nullptr;  // null when this FFmpeg build lacks the decoder
  int request_sample_fmt = -1;  // AVSampleFormat asked of the decoder, -1 = its own
};

class CodecRegistry {
 public:
  // The entry of a codec id, or null when the id is not played.
  const CodecEntry* find(int codec_id) const noexcept;
  std::span<const CodecEntry> entries() const noexcept { return entries_; }

  // An opened decoder for a stream's parameters. Fails with
  // "unsupported codec: <name>" for an id outside the list or a decoder
  // missing from the library, otherwise with the library's error text.
  Result<platform::ffmpeg::CodecContext> make_decoder(const AVCodecParameters* parameters) const;
  // The same for a demuxed stream, with the stream's time base as the
  // packets' (as the ffmpeg program sets it).
  Result<platform::ffmpeg::CodecContext> make_decoder(const AVStream& stream) const;

 private:
  friend const CodecRegistry& codec_registry();
  CodecRegistry();
  std::span<const CodecEntry> entries_;
};

// The registry, built on the first call; concurrent first calls wait for it.
const CodecRegistry& codec_registry();

}  // namespace kal::core::audio_player
