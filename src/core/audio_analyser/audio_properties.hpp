#pragma once
// The audio properties of the analysed track, from FFmpeg's view of the
// container, so that analysis and playback agree.
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.hpp"

namespace kal::platform::ffmpeg {
class FormatInput;
}

namespace kal::core::audio_analyser {

struct AudioProperties {
  int stream_index = -1;
  std::string codec_name;  // FFmpeg's ("mp3", "pcm_s16le", …)
  std::uint32_t sample_rate = 0;
  std::uint32_t bits_per_sample = 0;  // 0 for lossy codecs and when unknown
  std::uint64_t channels = 0;
  double duration = 0;  // seconds
  std::uint32_t track_id = 0;
};

// The first audio track that states a sample rate. The header is trusted
// when it gives rate, channels, duration and (for lossless codecs) bit
// depth; otherwise FFmpeg reads the start of the streams first (its failure
// there is not ours). Fails with "Aucune piste audio trouvée" or "Pas d'info
// channels".
Result<AudioProperties> read_audio_properties(platform::ffmpeg::FormatInput& input);

// The bit depth in an ALAC magic cookie (with or without its "alac" atom
// header), 0 when it cannot be read.
std::uint32_t alac_cookie_bit_depth(std::span<const std::uint8_t> extradata) noexcept;

}  // namespace kal::core::audio_analyser
