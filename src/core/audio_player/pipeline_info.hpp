#pragma once
// The description of the audio chain of a playback that has just started,
// sent once to the user interface as "playback-pipeline", and the labels it
// is made of.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "core/audio_output/audio_output.hpp"
#include "helper/event/emitter.hpp"
#include "platform/result.hpp"

struct AVCodecParameters;

namespace kal::core::audio_player {

struct PlaybackPipelineInfo {
  std::string source_format;  // decoder_format_label for PCM, a DSD label for DSD
  std::uint32_t source_sample_rate = 0;
  std::uint32_t source_bits = 0;
  std::uint8_t source_channels = 0;
  std::optional<std::uint32_t> intermediate_pcm_rate;  // DSD sources only
  std::optional<std::uint32_t> dsd_filter_taps;        // DSD sources only
  std::optional<std::uint32_t> dsd_decimation;         // DSD sources only
  std::uint32_t output_sample_rate = 0;
  std::uint8_t output_channels = 0;
  std::string device_name;
  bool resampler_active = false;
  std::string quality_profile;  // "high", "medium", "low" or "minimal"
  std::string backend;          // the back-end's label
  bool bit_perfect = false;
  std::optional<audio_output::FallbackReason> repli;  // why the preferred output is not used

  // The compact JSON object, fields in declaration order. Fails when a text
  // is not valid UTF-8.
  Result<std::string> to_json() const;

  // Sends the record as "playback-pipeline". A failure (serialisation or the
  // emitter) is logged as a warning and otherwise ignored.
  void emit(const helper::event::Emitter& emitter) &&;
};

inline constexpr std::string_view pipeline_event = "playback-pipeline";

// Bits per source sample: the parameters' own count, else the bit depth of
// an ALAC magic cookie in the extra data, else none.
std::optional<std::uint32_t> source_bit_depth(const AVCodecParameters& parameters);

// "OGG Vorbis", "Opus", "MP3", "AAC", "FLAC", "ALAC", "WAV (PCM)" for the
// three common little-endian PCM layouts, "PCM" for every other codec.
std::string_view decoder_format_label(AVCodecID codec) noexcept;

// "DSD64" for 2822400 Hz, "DSD64 (48k base)" for 3072000 Hz, else "DSD {} Hz".
std::string dsd_label(std::uint32_t rate);

}  // namespace kal::core::audio_player
