/*
 * Picks one source of tags for an audio file and fills a MetadataRevision from it. The container
 * name, and for Ogg the codec name, go through choose, whose Choice selects the FLAC reader,
 * FFmpeg's dictionaries or a TagLib file kind. For TagLib, the file is opened with that kind and
 * read_taglib hands the tag block it finds to the matching block reader. The two entry points
 * share this path but differ on failure: one always returns a revision, the other returns none so
 * that its caller can tell an unreadable file from one without tags.
 */
#include "core/audio_analyser/tag_block.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <optional>

#include "core/audio_analyser/tag_blocks.hpp"
#include "core/audio_metadata/binary_file.hpp"
#include "platform/log/log.hpp"
#include "platform/taglib/taglib.hpp"

namespace kal::core::audio_analyser {
using platform::taglib::FileKind;

namespace {

enum class Source { TagLib, OwnFlac, Ffmpeg };

// The kind counts only when the source is TagLib, and the Ogg codec only when the kind is Ogg. The
// defaults make an empty Choice mean FFmpeg.
struct Choice {
  Source source = Source::Ffmpeg;
  FileKind kind = FileKind::Mpeg;
  blocks::OggCodec ogg = blocks::OggCodec::Vorbis;
};

// Compares with FFmpeg's demuxer names. The MP4 family is matched by prefix because its demuxer
// name is a comma-separated list that begins with "mov".
Choice choose(std::string_view container, std::string_view codec) {
  if (container == "mp3") return {Source::TagLib, FileKind::Mpeg};
  if (container == "flac") return {Source::OwnFlac};
  if (container.starts_with("mov,")) return {Source::TagLib, FileKind::Mp4};
  if (container == "wav") return {Source::TagLib, FileKind::Wav};
  if (container == "aiff") return {Source::TagLib, FileKind::Aiff};
  if (container == "ape") return {Source::TagLib, FileKind::Ape};
  if (container == "wv") return {Source::TagLib, FileKind::WavPack};
  if (container == "ogg") {
    if (codec == "vorbis") return {Source::TagLib, FileKind::Ogg, blocks::OggCodec::Vorbis};
    if (codec == "opus") return {Source::TagLib, FileKind::Ogg, blocks::OggCodec::Opus};
    if (codec == "flac") return {Source::TagLib, FileKind::Ogg, blocks::OggCodec::Flac};
    if (codec == "speex") return {Source::TagLib, FileKind::Ogg, blocks::OggCodec::Speex};
  }
  // Reached by unknown containers and also by Ogg with a codec not listed above.
  return {};
}

// The casts below are unchecked, so the file must have been opened with the same kind as in the
// choice; anything else would be undefined behaviour.
void read_taglib(TagLib::File& file, const Choice& choice, std::size_t max_pictures, MetadataRevision& out) {
  switch (choice.kind) {
    case FileKind::Mpeg: {
      auto& mpeg = static_cast<TagLib::MPEG::File&>(file);
      // Presence decides and blocks are not merged: a title that stands only in ID3v1 is not read
      // when the file also has an ID3v2 tag.
      if (mpeg.hasID3v2Tag())
        blocks::read_id3v2(*mpeg.ID3v2Tag(), max_pictures, out);
      else if (mpeg.hasAPETag())
        blocks::read_ape(*mpeg.APETag(), max_pictures, out);
      else if (mpeg.hasID3v1Tag())
        blocks::read_id3v1(*mpeg.ID3v1Tag(), out);
      return;
    }
    case FileKind::Mp4: {
      auto& mp4 = static_cast<TagLib::MP4::File&>(file);
      if (mp4.hasMP4Tag()) blocks::read_mp4(*mp4.tag(), max_pictures, out);
      return;
    }
    case FileKind::Wav: {
      auto& wav = static_cast<TagLib::RIFF::WAV::File&>(file);
      if (wav.hasID3v2Tag())
        blocks::read_id3v2(*wav.ID3v2Tag(), max_pictures, out);
      else if (wav.hasInfoTag())
        blocks::read_riff_info(*wav.InfoTag(), out);
      return;
    }
    case FileKind::Aiff: {
      auto& aiff = static_cast<TagLib::RIFF::AIFF::File&>(file);
      if (aiff.hasID3v2Tag()) blocks::read_id3v2(*aiff.tag(), max_pictures, out);
      return;
    }
    case FileKind::Ape: {
      auto& ape = static_cast<TagLib::APE::File&>(file);
      if (ape.hasAPETag())
        blocks::read_ape(*ape.APETag(), max_pictures, out);
      else if (ape.hasID3v1Tag())
        blocks::read_id3v1(*ape.ID3v1Tag(), out);
      return;
    }
    case FileKind::WavPack: {
      auto& wv = static_cast<TagLib::WavPack::File&>(file);
      if (wv.hasAPETag())
        blocks::read_ape(*wv.APETag(), max_pictures, out);
      else if (wv.hasID3v1Tag())
        blocks::read_id3v1(*wv.ID3v1Tag(), out);
      return;
    }
    case FileKind::Ogg:
      blocks::read_ogg(static_cast<TagLib::Ogg::File&>(file), choice.ogg, max_pictures, out);
      return;
    case FileKind::Flac:
      // The choice for FLAC is OwnFlac, which never gets here; the case completes the switch.
      return;  // read by our own block reader
  }
}

}  // namespace

// The context must be open, since its input format's name drives the choice. Its streams are used
// only when FFmpeg's dictionaries are read.
MetadataRevision read_tag_block(audio_metadata::BinaryFile& file, const AVFormatContext* context,
                                int audio_stream, std::string_view codec_name, std::size_t max_pictures) {
  MetadataRevision out;
  const Choice choice = choose(context->iformat->name, codec_name);
  switch (choice.source) {
    case Source::OwnFlac:
      blocks::read_flac_file(file, max_pictures, out);
      return out;
    case Source::Ffmpeg:
      blocks::read_ffmpeg(context, audio_stream, max_pictures, out);
      return out;
    case Source::TagLib:
      break;
  }
  auto tag_file = platform::taglib::TagFile::open(file.fd(), choice.kind);
  // Nothing has been added to the revision yet, so FFmpeg's tags do not mix with TagLib's.
  if (!tag_file) {
    log::debug("Analyser: {}; FFmpeg's tags used instead", tag_file.error());
    blocks::read_ffmpeg(context, audio_stream, max_pictures, out);
    return out;
  }
  try {
    read_taglib(tag_file->file(), choice, max_pictures, out);
  } catch (const std::exception& e) {
    log::warn("Analyser: tags not read: {}", platform::taglib::error(e.what()));
    // A reader may have added some tags before it threw. They are dropped, and the result is an
    // empty revision, without a second try through FFmpeg.
    out = MetadataRevision{};
  }
  return out;
}

std::optional<MetadataRevision> read_known_tag_block(audio_metadata::BinaryFile& file,
                                                     std::string_view container, std::size_t max_pictures) {
  // Must come before choose: any other container could select FFmpeg, and there is no context here
  // to read from.
  if (container != "mp3" && container != "flac") return std::nullopt;
  const Choice choice = choose(container, {});
  MetadataRevision out;
  if (choice.source == Source::OwnFlac) {
    blocks::read_flac_file(file, max_pictures, out);
    return out;
  }
  auto tag_file = platform::taglib::TagFile::open(file.fd(), choice.kind);
  if (!tag_file) return std::nullopt;
  try {
    read_taglib(tag_file->file(), choice, max_pictures, out);
  } catch (const std::exception&) {
    // The partly filled revision is discarded; none tells the caller that the tags could not be
    // read, while an empty revision means there were none to report.
    return std::nullopt;
  }
  return out;
}

}  // namespace kal::core::audio_analyser
