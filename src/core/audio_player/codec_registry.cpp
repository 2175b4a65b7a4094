/*
 * Maps FFmpeg codec ids to decoders and opens them. A constant list is resolved once against the
 * linked library into a static table, which the registry only views through a span, so the table
 * has to outlive it. Opening a stream goes through a linear lookup by id, then opens a context
 * with the sample format of the entry found. Ids outside the list are refused even when the
 * library could decode them.
 */
#include "core/audio_player/codec_registry.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <array>
#include <mutex>
#include <string>

namespace kal::core::audio_player {

namespace {

struct Served {
  AVCodecID id;
  const char* decoder;  // by name where the id's default is not the one we play
  AVSampleFormat request;
};

// AV_SAMPLE_FMT_NONE is -1, which CodecEntry takes as no request. Keep one row per id, since the
// lookup stops at the first match.
constexpr Served served[] = {
    {AV_CODEC_ID_AAC, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_ADPCM_MS, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_ADPCM_IMA_WAV, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_ADPCM_IMA_QT, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_ALAC, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_FLAC, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_MP3, "mp3float", AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_S32LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_S32BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_S24LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_S24BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_S16LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_S16BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_S8, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_U32LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_U32BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_U24LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_U24BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_U16LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_U16BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_U8, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_F32LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_F32BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_F64LE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_F64BE, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_ALAW, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_PCM_MULAW, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_VORBIS, nullptr, AV_SAMPLE_FMT_NONE},
    {AV_CODEC_ID_OPUS, "libopus", AV_SAMPLE_FMT_FLT},
};

std::array<CodecEntry, std::size(served)> table;
std::once_flag built;

}  // namespace

CodecRegistry::CodecRegistry() {
  for (std::size_t i = 0; i < std::size(served); ++i) {
    const Served& s = served[i];
    // A decoder the library lacks gives null here and its entry stays in the table, so find() can
    // return an entry that cannot be opened.
    const AVCodec* codec = s.decoder != nullptr ? avcodec_find_decoder_by_name(s.decoder) : avcodec_find_decoder(s.id);
    table[i] = CodecEntry{s.id, codec, s.request};
  }
  entries_ = table;
}

const CodecEntry* CodecRegistry::find(int codec_id) const noexcept {
  for (const CodecEntry& e : entries_)
    if (e.codec_id == codec_id) return &e;
  return nullptr;
}

Result<platform::ffmpeg::CodecContext> CodecRegistry::make_decoder(const AVCodecParameters* parameters) const {
  const CodecEntry* entry = find(parameters->codec_id);
  // Without libopus in the library, an Opus stream finds its entry but a null codec, and fails
  // with "unsupported codec: opus".
  if (entry == nullptr || entry->codec == nullptr)
    return fail(std::string("unsupported codec: ") + avcodec_get_name(parameters->codec_id));
  return platform::ffmpeg::CodecContext::open(entry->codec, parameters, {.request_sample_fmt = entry->request_sample_fmt});
}

Result<platform::ffmpeg::CodecContext> CodecRegistry::make_decoder(const AVStream& stream) const {
  auto decoder = make_decoder(stream.codecpar);
  // A failed open has no context to set; its error is returned as it came.
  if (decoder) (*decoder)->pkt_timebase = stream.time_base;
  return decoder;
}

const CodecRegistry& codec_registry() {
  static const CodecRegistry* registry = nullptr;
  // If construction throws, the flag stays unset and the next caller tries again. The object is
  // never deleted, so references to it hold until the process ends.
  std::call_once(built, [] { registry = new CodecRegistry(); });
  return *registry;
}

}  // namespace kal::core::audio_player
