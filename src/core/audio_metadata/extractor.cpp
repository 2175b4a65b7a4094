/*
 * Builds an AudioFile record from a DSF or DFF file. extract picks the container by extension,
 * confirms it by the first four bytes, then hands a fresh file handle to read_dsf or read_dff,
 * which turn the parsed headers into duration, bitrate and tags. fill_gaps runs last, on a
 * successful record only, so embedded tags take precedence over the folder cover and the file
 * name. Errors travel up as ExtractResult values, and the first one ends the extraction.
 */
#include "core/audio_metadata/extractor.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "core/audio_metadata/binary_file.hpp"
#include "core/audio_metadata/file_format.hpp"
#include "core/audio_metadata/folder_cover.hpp"
#include "core/audio_metadata/path_name.hpp"
#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "core/audio_metadata/text.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_metadata {
namespace fs = std::filesystem;
using entity::audio::AudioFile;
using entity::audio::AudioFormat;
using entity::audio::AudioTags;
using entity::audio::ExtractError;
using entity::audio::ExtractResult;
using entity::audio::fail;

namespace {

enum class Kind { Dsf, Dff };

std::optional<Kind> kind_of(const fs::path& path) {
  const auto ext = path_extension(path);
  // The size is in bytes, so after this test the extension is exactly three bytes long, as both
  // known ones are.
  if (!ext || ext->empty() || !platform::text::is_valid_utf8(*ext) || ext->size() != 3) return std::nullopt;
  std::string lower(*ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (lower == "dsf") return Kind::Dsf;
  if (lower == "dff") return Kind::Dff;
  return std::nullopt;
}

ExtractResult<std::uint64_t> stat_size(const fs::path& path) {
  struct stat st {};
  // errno is read at once, before another library call can change it.
  if (::stat(path.c_str(), &st) != 0) return fail(ExtractError::io(std::error_code(errno, std::generic_category())));
  return static_cast<std::uint64_t>(st.st_size);
}

// The ID3v2 tag at the metadata offset, read by its own declared size.
ExtractResult<AudioTags> dsf_tags(BinaryFile& file, std::uint64_t offset) {
  // A zero offset, one past the end of the file, or bytes that do not start with "ID3" all mean an
  // untagged file: the result is empty tags, not an error.
  if (offset == 0) return AudioTags{};
  auto total = file.size();
  if (!total) return fail(std::move(total.error()));
  if (offset >= *total) return AudioTags{};
  const std::uint64_t left = *total - offset;

  std::array<std::uint8_t, 10> header{};
  file.seek(offset);
  auto got = file.read_some(header);
  if (!got) return fail(std::move(got.error()));
  if (*got < header.size() || header[0] != 'I' || header[1] != 'D' || header[2] != '3') return AudioTags{};

  // The declared size leaves out the 10-byte header, so it is added here; flag bit 0x10 announces
  // a footer of 10 more. A size field of 500 with a footer gives 520.
  std::uint64_t declared = 10 + tag_format::id3v2::read_synchsafe(std::span<const std::uint8_t, 4>(&header[6], 4));
  if (header[5] & 0x10) declared += 10;  // footer
  if (declared > max_dsf_tag_bytes) {
    log::warn("DSF: ID3 tag at {} declares size {} above the {} byte limit: skipped", offset, declared,
              max_dsf_tag_bytes);
    return AudioTags{};
  }
  // Back to the tag's start, because the parser gets the header together with the body.
  file.seek(offset);
  // A tag that claims more than the file holds is cut at the end of the file: at offset 1000 of
  // 1500 bytes, a declared 800 reads 500. A parse failure after this fails the whole record,
  // unlike a missing tag.
  auto bytes = file.read_vector(std::min(declared, left));
  if (!bytes) return fail(std::move(bytes.error()));
  auto tag = tag_format::id3v2::parse(*bytes);
  if (!tag) return fail(std::move(tag.error()));
  return tag_format::id3v2::to_audio_tags(*tag);
}

ExtractResult<AudioFile> read_dsf(BinaryFile& file, const fs::path& path) {
  // Both chunk parsers read from the current position, so the DSD chunk must be parsed first: it
  // leaves the file where the fmt chunk begins.
  file.seek(0);
  auto dsd = dsf::parse_dsd_chunk(file);
  if (!dsd) return fail(std::move(dsd.error()));
  auto fmt = dsf::parse_fmt_chunk(file);
  if (!fmt) return fail(std::move(fmt.error()));

  AudioFile out;
  // A zero frequency gives a zero duration instead of a division by zero. The division is done in
  // double, and only the quotient is narrowed to float.
  out.duration = fmt->sampling_frequency == 0
                     ? 0.0f
                     : static_cast<float>(static_cast<double>(fmt->sample_count) / fmt->sampling_frequency);
  const std::uint64_t bits =
      static_cast<std::uint64_t>(fmt->sampling_frequency) * fmt->channel_num * fmt->bits_per_sample;
  // Dividing by 8 and by 125 is dividing by 1000, so the value is in kbit/s: 2822400 Hz × 2
  // channels × 1 bit = 5644800 gives 5644.
  out.bitrate = static_cast<std::uint32_t>(bits / 8 / 125);
  auto tags = dsf_tags(file, dsd->metadata_offset);
  if (!tags) return fail(std::move(tags.error()));
  out.tags = std::move(*tags);
  out.audio_format = AudioFormat::DSF;
  out.channels = fmt->channel_num;
  out.sample_rate = fmt->sampling_frequency;
  out.bits_per_sample = fmt->bits_per_sample;
  out.path = path_text_lossy(path);
  auto size = stat_size(path);
  if (!size) return fail(std::move(size.error()));
  out.file_size = *size;
  return out;
}

// With repeated ids the first chunk wins. The id must have four characters, trailing spaces
// included, as in "DSD ". The pointer refers into `chunks` and is valid only while that vector is
// unchanged.
const dff::DffChunk* first_chunk(const std::vector<dff::DffChunk>& chunks, std::string_view id) {
  for (const auto& chunk : chunks)
    if (std::equal(id.begin(), id.end(), chunk.id.begin())) return &chunk;
  return nullptr;
}

ExtractResult<AudioFile> read_dff(BinaryFile& file, const fs::path& path) {
  auto chunks = dff::list_top_chunks(file);
  if (!chunks) return fail(std::move(chunks.error()));
  const dff::DffChunk* prop_chunk = first_chunk(*chunks, "PROP");
  if (prop_chunk == nullptr) return fail(ExtractError::invalid_header("DFF: missing PROP chunk"));
  auto prop = dff::parse_prop(file, prop_chunk->data_offset, prop_chunk->size);
  if (!prop) return fail(std::move(prop.error()));
  if (prop->compression != FourCc{'D', 'S', 'D', ' '})
    return fail(ExtractError::invalid_tags("DFF compression " +
                                           utf8_lossy(std::span<const std::uint8_t>(prop->compression)) +
                                           " not supported (only raw DSD)"));
  const dff::DffChunk* audio = first_chunk(*chunks, "DSD ");
  if (audio == nullptr) {
    // Reached when PROP names raw DSD, or no compression at all, yet the sound sits in a DST
    // chunk; it gets its own message rather than "missing".
    if (first_chunk(*chunks, "DST ") != nullptr)
      return fail(ExtractError::invalid_tags("DFF: DST-compressed audio not supported"));
    return fail(ExtractError::invalid_header("DFF: missing DSD audio chunk"));
  }

  AudioFile out;
  // parse_prop has already refused zero channels and a zero sample rate, so neither division here
  // can hit zero. Each byte holds eight one-bit samples: 705600 bytes in 2 channels are 352800
  // each, × 8 / 2822400 = 1 second.
  const std::uint64_t bytes_per_channel = audio->size / prop->channels;
  out.duration = static_cast<float>(static_cast<double>(bytes_per_channel) * 8.0 / prop->sample_rate);
  out.bitrate = static_cast<std::uint32_t>(static_cast<std::uint64_t>(prop->sample_rate) * prop->channels / 1000);
  out.audio_format = AudioFormat::DFF;
  out.channels = prop->channels;
  out.sample_rate = prop->sample_rate;
  out.bits_per_sample = 1;
  out.path = path_text_lossy(path);
  auto size = stat_size(path);
  if (!size) return fail(std::move(size.error()));
  out.file_size = *size;

  // DIIN goes before ID3 because the ID3 step overwrites the values it holds. A title in both
  // chunks ends up as the ID3 one, while a DIIN artist survives if the ID3 tag has none.
  if (const auto* diin = first_chunk(*chunks, "DIIN"))
    if (auto r = dff::extract_diin_tags(file, diin->data_offset, diin->size, out.tags); !r)
      return fail(std::move(r.error()));
  if (const auto* id3 = first_chunk(*chunks, "ID3 "))
    if (auto r = dff::extract_id3_tags(file, id3->data_offset, id3->size, out.tags); !r)
      return fail(std::move(r.error()));
  return out;
}

// A folder cover when the tags hold no picture (and one is wanted); a title
// from the file name when they hold none.
void fill_gaps(AudioFile& out, const fs::path& path, bool folder_cover) {
  if (folder_cover && out.tags.attached_images.empty()) {
    const fs::path folder = path.parent_path();
    // A bare file name such as "a.dsf" has an empty parent path, and no cover is looked up then.
    if (!folder.empty()) {
      if (auto cover = find_folder_cover(folder)) {
        // A cover that cannot be read is dropped and the record stays successful.
        if (auto picture = visual_file_reader(*cover, true)) out.tags.attached_images.push_back(std::move(*picture));
      }
    }
  }
  // A title of blanks counts as missing. If the stem is not valid UTF-8, the title stays as it
  // was.
  if (!out.tags.title || platform::text::trim(*out.tags.title).empty()) {
    const auto stem = path_stem(path);
    if (stem && platform::text::is_valid_utf8(*stem)) out.tags.title = std::string(*stem);
  }
}

}  // namespace

ExtractResult<AudioFile> extract(const fs::path& path, bool folder_cover) {
  const auto kind = kind_of(path);
  if (!kind) return fail(ExtractError::unsupported_format("Unknown"));
  const std::string_view name = *kind == Kind::Dsf ? "DSF" : "DFF";
  const FourCc magic = *kind == Kind::Dsf ? FourCc{'D', 'S', 'D', ' '} : FourCc{'F', 'R', 'M', '8'};
  {
    // The magic is checked through a handle that lives only in this block; the parser below opens
    // its own.
    auto file = BinaryFile::open(path);
    if (!file) return fail(std::move(file.error()));
    FourCc head{};
    if (auto r = file->read_exact(head); !r) return fail(std::move(r.error()));
    // The extension alone chooses the parser, so a DFF file named .dsf is an error here and is not
    // read as DFF.
    if (head != magic)
      return fail(ExtractError::invalid_header(std::string("Expected ") + std::string(name) + " magic " +
                                               byte_list(magic) + ", got " + byte_list(head)));
  }
  auto file = BinaryFile::open(path);
  if (!file) return fail(std::move(file.error()));
  auto record = *kind == Kind::Dsf ? read_dsf(*file, path) : read_dff(*file, path);
  // The audio file is closed before fill_gaps opens the folder and a cover.
  file->close();
  if (!record) return record;
  fill_gaps(*record, path, folder_cover);
  return record;
}

}  // namespace kal::core::audio_metadata
