/*
 * Turns the description of a running audio chain into JSON and hands it to the emitter, and
 * derives the labels and bit depth that such a record contains. Sending is best effort:
 * serialisation errors and emitter exceptions end as log warnings, so a caller can report its
 * chain without risking the playback.
 */
#include "core/audio_player/pipeline_info.hpp"

#include <fmt/core.h>

#include <exception>

extern "C" {
#include <libavcodec/codec_par.h>
}

#include "core/audio_analyser/audio_properties.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player {

namespace {

using platform::json::Json;

// An absent value becomes an explicit null, so its key is still present in the object.
template <class T>
Json nullable(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Result<std::string> PlaybackPipelineInfo::to_json() const {
  Json j = Json::object();
  j["source_format"] = source_format;
  j["source_sample_rate"] = source_sample_rate;
  j["source_bits"] = source_bits;
  j["source_channels"] = source_channels;
  j["intermediate_pcm_rate"] = nullable(intermediate_pcm_rate);
  j["dsd_filter_taps"] = nullable(dsd_filter_taps);
  j["dsd_decimation"] = nullable(dsd_decimation);
  j["output_sample_rate"] = output_sample_rate;
  j["output_channels"] = output_channels;
  j["device_name"] = device_name;
  j["resampler_active"] = resampler_active;
  j["quality_profile"] = quality_profile;
  j["backend"] = backend;
  j["bit_perfect"] = bit_perfect;
  j["repli"] = repli ? Json(std::string(audio_output::fallback_text(*repli))) : Json(nullptr);
  // The dump throws on text that is not valid UTF-8; the exception is turned into a failed result
  // here.
  try {
    return j.dump();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

void PlaybackPipelineInfo::emit(const helper::event::Emitter& emitter) && {
  // Serialised before the emitter is tested, so a bad text is logged even when nobody listens.
  auto payload = to_json();
  if (!payload) {
    log::warn("playback-pipeline emit failed: {}", payload.error());
    return;
  }
  if (!emitter) return;
  try {
    emitter(pipeline_event, std::move(*payload));
  } catch (const std::exception& e) {
    log::warn("playback-pipeline emit failed: {}", e.what());
  } catch (...) {
    log::warn("playback-pipeline emit failed: {}", "unknown error");
  }
}

std::optional<std::uint32_t> source_bit_depth(const AVCodecParameters& parameters) {
  // FFmpeg leaves this at 0 when the depth is unknown, hence the test for a positive count.
  if (parameters.bits_per_raw_sample > 0) return static_cast<std::uint32_t>(parameters.bits_per_raw_sample);
  if (parameters.codec_id == AV_CODEC_ID_ALAC && parameters.extradata != nullptr &&
      parameters.extradata_size > 0) {
    const std::uint32_t depth = audio_analyser::alac_cookie_bit_depth(
        {parameters.extradata, static_cast<std::size_t>(parameters.extradata_size)});
    // A depth of 0 from the cookie counts as unknown too.
    if (depth > 0) return depth;
  }
  return std::nullopt;
}

std::string_view decoder_format_label(AVCodecID codec) noexcept {
  switch (codec) {
    case AV_CODEC_ID_VORBIS:
      return "OGG Vorbis";
    case AV_CODEC_ID_OPUS:
      return "Opus";
    case AV_CODEC_ID_MP3:
      return "MP3";
    case AV_CODEC_ID_AAC:
      return "AAC";
    case AV_CODEC_ID_FLAC:
      return "FLAC";
    case AV_CODEC_ID_ALAC:
      return "ALAC";
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_F32LE:
      return "WAV (PCM)";
    default:
      return "PCM";
  }
}

// The 44100 family is tested first, so a rate divisible by both bases gets the plain label:
// 7056000 Hz gives DSD160. 5644800 Hz gives DSD128, and 0 gives DSD0.
std::string dsd_label(std::uint32_t rate) {
  if (rate % 44100 == 0) return fmt::format("DSD{}", rate / 44100);
  if (rate % 48000 == 0) return fmt::format("DSD{} (48k base)", rate / 48000);
  return fmt::format("DSD {} Hz", rate);
}

}  // namespace kal::core::audio_player
