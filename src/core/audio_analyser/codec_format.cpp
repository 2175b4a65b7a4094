// The record's format from the analysed track's codec.
#include <array>
#include <string>

#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_metadata/path_name.hpp"

namespace kal::core::audio_analyser {
using entity::audio::AudioFormat;

namespace {

// Uncompressed PCM that is WAV or AIFF; unsigned 32 bit, A-law and µ-law are not.
constexpr std::array<std::string_view, 16> plain_pcm = {
    "pcm_s8",    "pcm_s16le", "pcm_s16be", "pcm_s24le", "pcm_s24be", "pcm_s32le", "pcm_s32be", "pcm_u8",
    "pcm_u16le", "pcm_u16be", "pcm_u24le", "pcm_u24be", "pcm_f32le", "pcm_f32be", "pcm_f64le", "pcm_f64be",
};

// Ties one FFmpeg codec name to the record's format, for codecs whose name alone settles it.
struct CodecFormat {
  std::string_view codec;
  AudioFormat format;
};

// Names are compared exactly and case-sensitively, so each must be spelled as FFmpeg spells it.
// Vorbis and Opus share OGG: the format alone does not tell them apart.
constexpr std::array<CodecFormat, 6> compressed = {{
    {"vorbis", AudioFormat::OGG},
    {"opus", AudioFormat::OGG},
    {"mp3", AudioFormat::MP3},
    {"aac", AudioFormat::AAC},
    {"flac", AudioFormat::FLAC},
    {"alac", AudioFormat::ALAC},
}};

bool aiff_extension(std::string_view path) {
  const std::filesystem::path file(path);
  const auto ext = audio_metadata::path_extension(file);  // a view into `file`
  if (!ext) return false;
  // A copy, because the view cannot be changed in place. Only ASCII letters are folded, which
  // keeps the result independent of the locale.
  std::string lower(*ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower == "aif" || lower == "aiff" || lower == "aifc";
}

}  // namespace

// The path matters for PCM alone: "pcm_s16le" gives AIFF for "a.AIFC", but WAV for "a.wav" or a
// name without extension. "pcm_alaw" stands in neither table and gives Unknown.
AudioFormat AudioAnalyser::map_codec_to_format(std::string_view codec_name, std::string_view path) {
  for (const auto& entry : compressed)
    if (entry.codec == codec_name) return entry.format;
  for (auto pcm : plain_pcm)
    if (pcm == codec_name) return aiff_extension(path) ? AudioFormat::AIFF : AudioFormat::WAV;
  return AudioFormat::Unknown;
}

}  // namespace kal::core::audio_analyser
