#include "core/audio_analyser/audio_properties.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <utility>
#include <vector>

#include "platform/ffmpeg/format_input.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_analyser {

namespace {

int first_audio_stream(const AVFormatContext* context) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVCodecParameters* par = context->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) return static_cast<int>(i);
  }
  return -1;
}

bool lossy(AVCodecID id) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSY) &&
         !(descriptor->props & AV_CODEC_PROP_LOSSLESS);
}

bool pcm(AVCodecID id) {
  return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

std::uint32_t bit_depth(const AVCodecParameters* par) {
  if (lossy(par->codec_id)) return 0;
  if (par->bits_per_raw_sample > 0) return static_cast<std::uint32_t>(par->bits_per_raw_sample);
  if (pcm(par->codec_id))
    return static_cast<std::uint32_t>(std::max(av_get_bits_per_sample(par->codec_id), 0));
  if (par->codec_id == AV_CODEC_ID_ALAC && par->extradata != nullptr)
    return alac_cookie_bit_depth({par->extradata, static_cast<std::size_t>(par->extradata_size)});
  return 0;
}

bool has_duration(const AVFormatContext* context, const AVStream* stream) {
  return stream->duration != AV_NOPTS_VALUE || context->duration != AV_NOPTS_VALUE;
}

// Everything the record needs is in the header: no packet has to be read.
bool header_complete(const AVFormatContext* context, int index) {
  if (index < 0) return false;
  const AVStream* stream = context->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  return par->ch_layout.nb_channels > 0 && has_duration(context, stream) &&
         (lossy(par->codec_id) || bit_depth(par) > 0);
}

double duration_seconds(const AVFormatContext* context, const AVStream* stream) {
  double seconds = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->time_base.num > 0 && stream->time_base.den > 0)
    seconds = static_cast<double>(stream->duration) * stream->time_base.num / stream->time_base.den;
  else if (context->duration != AV_NOPTS_VALUE)
    seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
  return seconds > 0 ? seconds : 0;
}

// FLAC's STREAMINFO (the codec's extra data) states rate, channels and
// depth, which FFmpeg's demuxer leaves to its decoder: taken from there, the
// header needs no decoding.
void fill_from_streaminfo(AVCodecParameters* par) {
  if (par->codec_id != AV_CODEC_ID_FLAC || par->sample_rate > 0 || par->extradata == nullptr) return;
  std::span<const std::uint8_t> info(par->extradata, static_cast<std::size_t>(par->extradata_size));
  if (info.size() >= 42 && std::memcmp(info.data(), "fLaC", 4) == 0) info = info.subspan(8);
  if (info.size() < 34) return;
  const int rate = info[10] << 12 | info[11] << 4 | info[12] >> 4;
  const int channels = ((info[12] >> 1) & 7) + 1;
  const int bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
  if (rate == 0) return;
  par->sample_rate = rate;
  if (par->ch_layout.nb_channels <= 0) {
    av_channel_layout_uninit(&par->ch_layout);
    av_channel_layout_default(&par->ch_layout, channels);
  }
  if (par->bits_per_raw_sample <= 0) par->bits_per_raw_sample = bits;
}

// MPEG audio: FFmpeg's demuxer finds the first frame (and a Xing or Info
// frame's duration) but leaves rate and channels to its parser. The header
// of the first packet it reads states them.
void fill_from_first_mpeg_frame(platform::ffmpeg::FormatInput& input) {
  AVFormatContext* context = input.get();
  AVStream* stream = nullptr;
  for (unsigned i = 0; i < context->nb_streams && !stream; ++i) {
    AVCodecParameters* par = context->streams[i]->codecpar;
    const bool mpeg = par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_MP2 ||
                      par->codec_id == AV_CODEC_ID_MP1;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && mpeg && par->sample_rate == 0) stream = context->streams[i];
  }
  if (stream == nullptr || stream->duration == AV_NOPTS_VALUE) return;  // find_stream_info has to run anyway
  // Peeked, not taken: playback decodes these packets afterwards.
  for (std::size_t n = 0; n < 8; ++n) {
    auto peeked = input.peek_packet(n);
    if (!peeked) return;
    const AVPacket* packet = *peeked;
    if (packet->stream_index != stream->index || packet->size < 4) continue;
    const std::uint8_t* b = packet->data;
    const std::uint32_t h =
        std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    const std::uint32_t version = (h >> 19) & 3, layer = (h >> 17) & 3, sampling = (h >> 10) & 3;
    if (h < 0xFFE00000u || version == 1 || layer == 0 || sampling == 3) return;
    static constexpr int rates[3] = {44100, 48000, 32000};
    stream->codecpar->sample_rate = rates[sampling] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    av_channel_layout_uninit(&stream->codecpar->ch_layout);
    av_channel_layout_default(&stream->codecpar->ch_layout, ((h >> 6) & 3) == 3 ? 1 : 2);
    return;
  }
}

}  // namespace

std::uint32_t alac_cookie_bit_depth(std::span<const std::uint8_t> cookie) noexcept {
  // Optional atoms in front: "frma" (12 bytes) and the "alac" atom header with
  // its version and flags (12 bytes).
  if (cookie.size() >= 12 && std::memcmp(cookie.data() + 4, "frma", 4) == 0) cookie = cookie.subspan(12);
  if (cookie.size() >= 12 && std::memcmp(cookie.data() + 4, "alac", 4) == 0) cookie = cookie.subspan(12);
  // ALACSpecificConfig: frameLength (4), compatibleVersion (1), bitDepth (1), …
  if (cookie.size() < 24 || cookie[4] != 0) return 0;
  return cookie[5];
}

Result<AudioProperties> read_audio_properties(platform::ffmpeg::FormatInput& input) {
  AVFormatContext* context = input.get();
  for (unsigned i = 0; i < context->nb_streams; ++i) fill_from_streaminfo(context->streams[i]->codecpar);
  fill_from_first_mpeg_frame(input);
  int index = first_audio_stream(context);
  if (!header_complete(context, index)) {
    // Pictures and other tracks need no parameters, yet FFmpeg would decode
    // them (a cover of some hundred kilobytes costs more than the rest): they
    // are shown to it as data of no codec for the time of the reading.
    std::vector<std::pair<AVMediaType, AVCodecID>> hidden(context->nb_streams,
                                                          {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE});
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      AVCodecParameters* par = context->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO) continue;
      hidden[i] = {par->codec_type, par->codec_id};
      par->codec_type = AVMEDIA_TYPE_DATA;
      par->codec_id = AV_CODEC_ID_NONE;
    }
    auto info = input.find_stream_info();
    for (unsigned i = 0; i < context->nb_streams && i < hidden.size(); ++i) {
      if (hidden[i].first == AVMEDIA_TYPE_AUDIO) continue;
      context->streams[i]->codecpar->codec_type = hidden[i].first;
      context->streams[i]->codecpar->codec_id = hidden[i].second;
    }
    if (!info) log::debug("Analyser: stream parameters still incomplete: {}", info.error());
    index = first_audio_stream(context);
  }
  if (index < 0) return fail("Aucune piste audio trouvée");
  const AVStream* stream = context->streams[index];
  const AVCodecParameters* par = stream->codecpar;

  AudioProperties out;
  out.stream_index = index;
  out.codec_name = avcodec_get_name(par->codec_id);
  out.sample_rate = static_cast<std::uint32_t>(par->sample_rate);
  out.bits_per_sample = bit_depth(par);
  if (par->ch_layout.nb_channels <= 0) return fail("Pas d'info channels");
  out.channels = static_cast<std::uint64_t>(par->ch_layout.nb_channels);
  out.duration = duration_seconds(context, stream);
  out.track_id = static_cast<std::uint32_t>(stream->id);
  return out;
}

}  // namespace kal::core::audio_analyser
