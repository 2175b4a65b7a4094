#pragma once
// The file analyser: the path of one audio file to its AudioFile record
// (format, size, duration, bit depth, bit rate, sample rate, channels, the
// analysed track's id, tags and pictures). DSF and DFF files go to our own
// extraction; every other file is probed by FFmpeg (properties) and its tag
// block read by TagLib (FFmpeg's dictionaries where TagLib has no reader).
// Audio is never decoded, except that FFmpeg decodes a few packets when the
// container's header leaves a property unknown.
//
// Stateless: every operation is blocking, runs on any thread, any number at
// once; each call opens and closes its own handles.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/audio_analyser/metadata_revision.hpp"
#include "entity/audio/audio_file.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_analyser {

class AudioAnalyser {
 public:
  // The record of one file. `light`: pictures keep their bytes but get no
  // data URL, and only the first embedded picture is taken (bulk import).
  // `folder_cover`: a file that yields no picture gets its folder's cover file.
  // Errors, as texts: the ExtractError text of a refused DSF/DFF file, "panic
  // while parsing DSD file \"…\" (corrupted or truncated)", the system's I/O
  // text (open, size, MP3/Ogg header read), FFmpeg's text for an unrecognised
  // container, "Aucune piste audio trouvée", "Pas d'info channels",
  // "Chemin non-UTF8".
  static Result<entity::audio::AudioFile> analyse_inner(const std::filesystem::path& path, bool light,
                                                        bool folder_cover);
  // The same record with every picture and its bytes but no data URL (the
  // folder's cover file too); DSF and DFF files as analyse_inner.
  static Result<entity::audio::AudioFile> analyse_without_data_urls(const std::filesystem::path& path,
                                                                    bool folder_cover);

  // The record of an MPEG or FLAC file whose audio is unchanged since it was
  // analysed as `known` (only its tags were rewritten): the tags and pictures
  // read again as analyse_inner reads them, the size read again, the bit
  // rate recomputed from them, the other stream values (and track id) taken
  // from `known`. The same record analyse_inner gives for such a file,
  // without FFmpeg. None when the file is not a ".mp3" MP3 (starting with an
  // ID3v2 tag or a frame sync) or a ".flac" FLAC file ("fLaC") as `known`
  // says, when TagLib cannot read it, or when anything fails: analyse it
  // fully then.
  static std::optional<entity::audio::AudioFile> reread_tags(const std::filesystem::path& path,
                                                             const entity::audio::AudioFile& known,
                                                             bool light, bool folder_cover);

  // `tags` with the revision's tags applied (fields, joins, years, numbers,
  // custom tags); pictures are not touched. `mp4_family`: the file is ALAC or
  // AAC, where a writer tag fills an absent composer.
  static entity::audio::AudioTags tags_reader(entity::audio::AudioTags tags, const MetadataRevision& revision,
                                              bool mp4_family);

  // The format of a track by FFmpeg's codec name ("mp3", "pcm_s16le", …); PCM
  // is AIFF when the path's extension is aif, aiff or aifc in any case.
  static entity::audio::AudioFormat map_codec_to_format(std::string_view codec_name, std::string_view path);

  // The bit rate in kbit/s stated by the first Layer III frame header of an
  // MPEG file, or by the Vorbis identification header (nominal rate) of an Ogg
  // file; none for any other start or no usable header. Fails with the
  // system's I/O text, also for a file shorter than 4 bytes.
  static Result<std::optional<std::uint32_t>> read_audio_header_bitrate(std::string_view path);

  // The cover image file of a folder (see audio_metadata/folder_cover.hpp).
  static std::optional<std::filesystem::path> find_folder_cover(const std::filesystem::path& folder);
  // A front-cover picture from an image file, with its data URL when asked.
  static Result<entity::audio::AttachedImage> visual_file_reader(const std::filesystem::path& image,
                                                                 bool make_data_url);

  // A picture of a tag block as the record's picture; `light` leaves its
  // data URL empty.
  static entity::audio::AttachedImage attached_image(MetaPicture picture, bool light);
};

// The path as the DSD fault message shows it: between double quotes, with
// quotes, backslashes and control characters escaped by a backslash and
// bytes that are not UTF-8 as \xNN.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace kal::core::audio_analyser
