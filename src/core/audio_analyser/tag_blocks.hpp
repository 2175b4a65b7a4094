#pragma once
// Readers of the tag blocks, one per format, each with its own table of the
// keys that have a standard meaning; every other text tag is kept under its
// raw key. Readers append to a revision and never fail: what cannot be read
// is left out. At most `max_pictures` pictures are kept.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/audio_analyser/metadata_revision.hpp"

namespace TagLib {
namespace ID3v2 {
class Tag;
}
namespace ID3v1 {
class Tag;
}
namespace APE {
class Tag;
}
namespace MP4 {
class Tag;
}
namespace RIFF::Info {
class Tag;
}
namespace Ogg {
class File;
}
}  // namespace TagLib

struct AVFormatContext;

namespace kal::core::audio_metadata {
class BinaryFile;
}

namespace kal::core::audio_analyser::blocks {

// ID3v2 frames in tag order: frame ids as TagLib reports them (ID3v2.2 and
// 2.3 ids converted to 2.4 ones), TXXX under its description.
void read_id3v2(const TagLib::ID3v2::Tag& tag, std::size_t max_pictures, MetadataRevision& out);
void read_id3v1(const TagLib::ID3v1::Tag& tag, MetadataRevision& out);
// APE items under their keys as written, in TagLib's key order.
void read_ape(const TagLib::APE::Tag& tag, std::size_t max_pictures, MetadataRevision& out);
// RIFF INFO chunks under their four-letter ids.
void read_riff_info(const TagLib::RIFF::Info::Tag& tag, MetadataRevision& out);
// MP4 ilst atoms under their names, freeform atoms as "----:mean:name".
void read_mp4(const TagLib::MP4::Tag& tag, std::size_t max_pictures, MetadataRevision& out);

// A Vorbis comment (vendor, count, fields), fields under their names as
// written, in file order; METADATA_BLOCK_PICTURE fields become pictures.
void read_vorbis_comment(std::span<const std::uint8_t> comment, std::size_t max_pictures,
                         MetadataRevision& out);
// A FLAC PICTURE block body.
void read_flac_picture(std::span<const std::uint8_t> body, std::size_t max_pictures, MetadataRevision& out);
// The metadata blocks of a native FLAC file (after any ID3v2 tag in front).
void read_flac_file(audio_metadata::BinaryFile& file, std::size_t max_pictures, MetadataRevision& out);

enum class OggCodec { Vorbis, Opus, Flac, Speex };
// The comment header packet of an Ogg stream (the metadata packets for FLAC).
void read_ogg(TagLib::Ogg::File& file, OggCodec codec, std::size_t max_pictures, MetadataRevision& out);

// FFmpeg's dictionaries: the container's, then the audio stream's when the
// container keeps tags per track; pictures of the attached-picture streams.
void read_ffmpeg(const AVFormatContext* context, int audio_stream, std::size_t max_pictures,
                 MetadataRevision& out);

// Table helpers shared by the readers.
void add_tag(MetadataRevision& out, std::string key, std::string value,
             std::optional<StandardKey> standard = std::nullopt);
void add_number(MetadataRevision& out, std::string key, std::uint64_t number, StandardKey standard);
// "5/12": the first piece as `first`, the second as `second`; a text where
// neither piece is a number is kept as a custom tag.
void add_number_pair(MetadataRevision& out, const std::string& key, std::string_view text, StandardKey first,
                     StandardKey second);
// A whole number, or a decimal one rounded; any other text is a custom tag.
void add_bpm(MetadataRevision& out, const std::string& key, std::string_view text);
// A whole number (surrounding white space and one "+" allowed), saturating.
std::optional<std::uint64_t> parse_whole(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept;

}  // namespace kal::core::audio_analyser::blocks
