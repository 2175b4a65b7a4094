/*
 * Builds the record of one audio file: format, properties, bitrate, tags and pictures. Files with
 * a DSD extension go whole to the metadata extractor; for the others one open file serves both the
 * FFmpeg probe and the tag block reader. reread_tags is the shorter way for a known MP3 or FLAC
 * file: it keeps the known audio properties, renews size, bitrate and tags, and gives none
 * whenever a check fails. Both ways end in add_tags, which replaces the tags and then adds the
 * pictures.
 */
#include "core/audio_analyser/audio_analyser.hpp"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "core/audio_analyser/audio_properties.hpp"
#include "core/audio_analyser/tag_block.hpp"
#include "core/audio_metadata/binary_file.hpp"
#include "core/audio_metadata/extractor.hpp"
#include "core/audio_metadata/folder_cover.hpp"
#include "core/audio_metadata/path_name.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_analyser {
namespace fs = std::filesystem;
using entity::audio::AttachedImage;
using entity::audio::AudioFile;
using entity::audio::AudioFormat;

namespace {

// What find_stream_info may read when the header leaves a property unknown.
constexpr std::int64_t probe_bytes = 2 * 1024 * 1024;

// Goes by the name alone, before the file is opened. Only ASCII letters are lowered, so the result
// does not depend on the locale.
bool dsd_extension(const fs::path& path) {
  const auto ext = audio_metadata::path_extension(path);
  if (!ext || ext->size() != 3) return false;
  std::string lower(*ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower == "dsf" || lower == "dff";
}

}  // namespace

// Makes a path printable in a message: quotes, backslashes and control characters are escaped,
// bytes that are not UTF-8 appear as \xNN, and other text stays as it is.
std::string quoted_path(const fs::path& path) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::string_view bytes = path.native();
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t c = platform::text::next_code_point(bytes, pos);
    // The decoder answers U+FFFD for malformed bytes, yet a name may truly contain that character.
    // Only the three bytes EF BF BD are the real one; any other source of it is malformed.
    const bool invalid = c == U'\uFFFD' && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD");
    if (invalid) {
      const auto b = static_cast<unsigned char>(bytes[start]);
      static constexpr char upper[] = "0123456789ABCDEF";
      out += "\\x";
      out += upper[b >> 4];
      out += upper[b & 15];
      // Steps one byte on, however many the decoder took, so the bytes after a bad one are decoded
      // afresh. A lone FF gives \xFF.
      pos = start + 1;
      continue;
    }
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          out += "\\u{";
          char digits[8];
          int n = 0;
          // Digits come out lowest first and are written back in reverse by the next loop. The
          // test of `n` gives at least one digit even for zero.
          for (char32_t v = c; v != 0 || n == 0; v >>= 4) digits[n++] = hex[v & 15];
          while (n > 0) out += digits[--n];
          out += '}';
        } else {
          out.append(bytes.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

namespace {

Result<AudioFile> analyse_dsd(const fs::path& path, bool folder_cover) {
  // An exception from the extractor becomes a failed result here, so one broken file does not end
  // the caller's work.
  try {
    auto record = audio_metadata::extract(fs::path(path), folder_cover);
    if (!record) return fail(record.error().text());
    return std::move(*record);
  } catch (...) {
    return fail("panic while parsing DSD file " + quoted_path(path) + " (corrupted or truncated)");
  }
}

// The average rate in kbit/s over the whole file, tags and pictures included: 5,000,000 bytes over
// 200 seconds gives 200.
std::uint32_t size_bitrate(std::uint64_t file_size, float duration) {
  // Written as a negation so that a NaN duration also ends here, as zero and negative ones do.
  if (!(duration > 0)) return 0;
  const double kbps =
      std::round(static_cast<double>(file_size) * 8.0 / static_cast<double>(duration) / 1000.0);
  if (!(kbps > 0)) return 0;
  // Converting a double beyond the target's range is undefined, so a huge rate from a tiny
  // duration stops at the maximum.
  if (kbps >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(kbps);
}

std::size_t max_pictures_of(bool light) {
  return light ? 1 : std::numeric_limits<std::size_t>::max();
}

// The record's tags and pictures from its tag block, the folder's cover
// standing in for none; `data_urls`: each picture gets its data URL.
void add_tags(AudioFile& out, MetadataRevision revision, const fs::path& path, std::size_t max_pictures,
              bool data_urls, bool folder_cover) {
  const bool mp4_family = out.audio_format == AudioFormat::ALAC || out.audio_format == AudioFormat::AAC;
  // This assignment replaces all the tags, so it must come before the pictures are added, or they
  // would be lost. It also comes before the loop moves them out of `revision`.
  out.tags = AudioAnalyser::tags_reader({}, revision, mp4_family);
  for (MetaPicture& picture : revision.pictures) {
    if (out.tags.attached_images.size() >= max_pictures) break;
    out.tags.attached_images.push_back(AudioAnalyser::attached_image(std::move(picture), !data_urls));
  }
  // Only a record with no picture of its own looks in the folder. A bare file name has no parent
  // path and is left without, and a cover that cannot be read is passed over without failing the
  // record.
  if (folder_cover && out.tags.attached_images.empty() && path.has_parent_path()) {
    if (auto cover = AudioAnalyser::find_folder_cover(path.parent_path())) {
      if (auto picture = AudioAnalyser::visual_file_reader(*cover, data_urls))
        out.tags.attached_images.push_back(std::move(*picture));
    }
  }
}

// The record of one file, at most `max_pictures` pictures, each with its data
// URL when `data_urls`.
Result<AudioFile> analyse_file(const fs::path& path, std::size_t max_pictures, bool data_urls,
                               bool folder_cover) {
  if (dsd_extension(path)) return analyse_dsd(path, folder_cover);

  auto file = audio_metadata::BinaryFile::open(path);
  if (!file) return fail(file.error().message());
  auto file_size = file->size();
  if (!file_size) return fail(file_size.error().message());

  // The probe sees only the extension as a hint (none for ".flac" or "x").
  const auto extension = audio_metadata::path_extension(path);
  const std::string hint = extension ? "input." + std::string(*extension) : "input";
  auto input = platform::ffmpeg::FormatInput::open(file->fd(), hint, {.probesize = probe_bytes});
  if (!input) return fail(std::move(input.error()));
  auto properties = read_audio_properties(*input);
  if (!properties) return fail(std::move(properties.error()));

  // The record holds the path as text, so other bytes are refused. The test comes after opening
  // and probing, whose errors are therefore reported first.
  if (!platform::text::is_valid_utf8(path.native())) return fail("Chemin non-UTF8");
  const std::string& path_text = path.native();

  AudioFile out;
  out.path = path_text;
  out.audio_format = AudioAnalyser::map_codec_to_format(properties->codec_name, path_text);
  out.file_size = *file_size;
  out.duration = static_cast<float>(properties->duration);
  out.bits_per_sample = properties->bits_per_sample;
  out.sample_rate = properties->sample_rate;
  out.channels = properties->channels;
  out.track_id = properties->track_id;

  std::optional<std::uint32_t> header_rate;
  // For these two formats a failed header read fails the whole analysis. The others leave
  // `header_rate` empty and get the average from size and duration.
  if (out.audio_format == AudioFormat::MP3 || out.audio_format == AudioFormat::OGG) {
    auto rate = AudioAnalyser::read_audio_header_bitrate(path_text);
    if (!rate) return fail(std::move(rate.error()));
    header_rate = *rate;
  }
  out.bitrate = header_rate ? *header_rate : size_bitrate(out.file_size, out.duration);

  // The stream index and codec name found by the probe tell the reader which stream the tags
  // belong to, so the properties must be read first.
  MetadataRevision revision =
      read_tag_block(*file, input->get(), properties->stream_index, properties->codec_name, max_pictures);
  add_tags(out, std::move(revision), path, max_pictures, data_urls, folder_cover);
  return out;
}

}  // namespace

// `light` means one picture at most and no data URL; otherwise all pictures are kept, each with
// its data URL.
Result<AudioFile> AudioAnalyser::analyse_inner(const fs::path& path, bool light, bool folder_cover) {
  return analyse_file(path, max_pictures_of(light), !light, folder_cover);
}

Result<AudioFile> AudioAnalyser::analyse_without_data_urls(const fs::path& path, bool folder_cover) {
  return analyse_file(path, std::numeric_limits<std::size_t>::max(), false, folder_cover);
}

// Duration, sample rate, channels and the like are copied from `known`, so it must describe the
// same audio. The extension and the known format have to agree: an "mp3" file known as FLAC gives
// none.
std::optional<AudioFile> AudioAnalyser::reread_tags(const fs::path& path, const AudioFile& known, bool light,
                                                    bool folder_cover) {
  const auto extension = audio_metadata::path_extension(path);
  if (!extension) return std::nullopt;
  std::string lower(*extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string_view container;
  if (lower == "mp3" && known.audio_format == AudioFormat::MP3)
    container = "mp3";
  else if (lower == "flac" && known.audio_format == AudioFormat::FLAC)
    container = "flac";
  else
    return std::nullopt;
  if (!platform::text::is_valid_utf8(path.native())) return std::nullopt;

  auto file = audio_metadata::BinaryFile::open(path);
  if (!file) return std::nullopt;
  auto file_size = file->size();
  if (!file_size) return std::nullopt;
  // Only a start FFmpeg reads as that container: "fLaC", or an ID3v2 tag or
  // an MPEG frame sync.
  std::array<std::uint8_t, 4> start{};
  // The size test spares a read that cannot fill the array. pread takes its own offset and leaves
  // the file position where it was.
  if (*file_size < start.size() || ::pread(file->fd(), start.data(), start.size(), 0) != 4)
    return std::nullopt;
  // A frame sync is eleven set bits: FF and then the top three bits of the next byte. FF FB
  // passes, as FB & E0 is E0, while FF D8 does not, as D8 & E0 is C0.
  const bool starts = container == "flac" ? std::memcmp(start.data(), "fLaC", 4) == 0
                                          : std::memcmp(start.data(), "ID3", 3) == 0 ||
                                                (start[0] == 0xFF && (start[1] & 0xE0) == 0xE0);
  if (!starts) return std::nullopt;

  AudioFile out = known;
  out.path = path.native();
  out.file_size = *file_size;
  std::optional<std::uint32_t> header_rate;
  if (out.audio_format == AudioFormat::MP3) {
    auto rate = read_audio_header_bitrate(out.path);
    if (!rate) return std::nullopt;
    header_rate = *rate;
  }
  // The new size is set against the known duration, so for FLAC larger tags raise this average
  // although the audio is the same.
  out.bitrate = header_rate ? *header_rate : size_bitrate(out.file_size, out.duration);

  auto revision = read_known_tag_block(*file, container, max_pictures_of(light));
  if (!revision) return std::nullopt;
  add_tags(out, std::move(*revision), path, max_pictures_of(light), !light, folder_cover);
  return out;
}

// add_tags calls this with the file's parent folder; none simply leaves the record without a
// picture.
std::optional<fs::path> AudioAnalyser::find_folder_cover(const fs::path& folder) {
  return audio_metadata::find_folder_cover(folder);
}

Result<AttachedImage> AudioAnalyser::visual_file_reader(const fs::path& image, bool make_data_url) {
  // The type follows the lower-cased extension, so "COVER.JPG" found by the
  // case-insensitive pass is image/jpeg, as for DSD files.
  return audio_metadata::visual_file_reader(image, make_data_url);
}

}  // namespace kal::core::audio_analyser
