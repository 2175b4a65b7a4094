#pragma once
// The one tag block of a file, chosen from the container FFmpeg recognised:
// MPEG: ID3v2, else APE, else ID3v1; FLAC and Ogg: the Vorbis comment; MP4:
// ilst; WAV: the ID3 chunk, else INFO; AIFF: the ID3 chunk; APE and WavPack:
// APE, else ID3v1; any other container: FFmpeg's dictionaries.
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/audio_analyser/metadata_revision.hpp"

struct AVFormatContext;

namespace kal::core::audio_metadata {
class BinaryFile;
}

namespace kal::core::audio_analyser {

// Reads `file` (the analysed file, also open in `context`); a file TagLib
// cannot read falls back to FFmpeg's dictionaries. Never fails.
MetadataRevision read_tag_block(audio_metadata::BinaryFile& file, const AVFormatContext* context,
                                int audio_stream, std::string_view codec_name, std::size_t max_pictures);

// The same for an MPEG ("mp3") or FLAC ("flac") container already known,
// without FFmpeg: none for any other container, or when TagLib cannot read
// the file or its tags (read_tag_block would then fall back or read nothing).
std::optional<MetadataRevision> read_known_tag_block(audio_metadata::BinaryFile& file,
                                                     std::string_view container, std::size_t max_pictures);

}  // namespace kal::core::audio_analyser
