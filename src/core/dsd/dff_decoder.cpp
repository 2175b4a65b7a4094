/*
 * Reads raw DSD from a DFF file and hands it out as one byte vector per channel. open() locates
 * the PROP and audio chunks and fixes the rate, channel count and readable length that the other
 * methods work from. `delivered_`, counted in bytes per channel, is the play position:
 * read_next_blocks advances it and seek_to_seconds replaces it.
 */
#include "core/dsd/dff_decoder.hpp"

#include <algorithm>
#include <span>

#include "core/audio_metadata/file_format.hpp"
#include "core/audio_metadata/text.hpp"
#include "platform/json/debug_text.hpp"

namespace kal::core::dsd {

namespace am = audio_metadata;

namespace {

// The first chunk wins when an id occurs twice. The pointer leads into `chunks` and is valid only
// as long as that vector is.
const am::dff::DffChunk* find_chunk(const std::vector<am::dff::DffChunk>& chunks, const am::FourCc& id) {
  const auto found = std::ranges::find(chunks, id, &am::dff::DffChunk::id);
  return found == chunks.end() ? nullptr : &*found;
}

}  // namespace

DecodeResult<DffDecoder> DffDecoder::open(const std::filesystem::path& path) {
  auto opened = am::BinaryFile::open(path);
  if (!opened) return fail(DecodeError::from(opened.error()));
  DffDecoder reader(std::move(*opened));
  am::BinaryFile& file = reader.file_;

  auto chunks = am::dff::list_top_chunks(file);
  if (!chunks) return fail(DecodeError::from(chunks.error()));
  const auto* prop_chunk = find_chunk(*chunks, {'P', 'R', 'O', 'P'});
  if (prop_chunk == nullptr) return fail(DecodeError::invalid_format("DFF: missing PROP chunk"));
  auto prop = am::dff::parse_prop(file, prop_chunk->data_offset, prop_chunk->size);
  if (!prop) return fail(DecodeError::from(prop.error()));
  if (prop->compression != am::FourCc{'D', 'S', 'D', ' '}) {
    const std::string name = am::utf8_lossy(std::span<const std::uint8_t>(prop->compression));
    return fail(DecodeError::unsupported_format("DFF compression " + platform::json::debug_quoted(name) +
                                                " not supported (only raw DSD)"));
  }
  const auto* audio = find_chunk(*chunks, {'D', 'S', 'D', ' '});
  if (audio == nullptr) return fail(DecodeError::invalid_format("DFF: missing DSD audio chunk"));

  auto size = file.size();
  if (!size) return fail(DecodeError::from(size.error()));
  // The subtraction is unsigned, so an offset beyond the end of the file must give 0 instead of
  // wrapping to a huge length.
  const std::uint64_t present = *size > audio->data_offset ? *size - audio->data_offset : 0;
  reader.sample_rate_ = prop->sample_rate;
  reader.channels_ = prop->channels;
  reader.data_offset_ = audio->data_offset;
  // A chunk cut short by the end of the file counts only the bytes present. The integer division
  // drops an incomplete last frame: 1001 bytes in 2 channels give 500 each.
  reader.bytes_per_channel_ = std::min(audio->size, present) / reader.channels_;
  file.seek(reader.data_offset_);
  return reader;
}

double DffDecoder::duration_seconds() const {
  // One byte holds 8 samples: 352800 bytes per channel at 2822400 Hz last 1 second.
  return sample_rate_ == 0 ? 0.0 : static_cast<double>(bytes_per_channel_) * 8 / sample_rate_;
}

DecodeResult<std::optional<DsdBlocks>> DffDecoder::read_next_blocks() {
  // An empty optional inside a successful result means the end of the audio, not an error.
  if (delivered_ >= bytes_per_channel_) return std::optional<DsdBlocks>();
  // With 10000 bytes per channel, successive calls return 4096, 4096 and 1808.
  const std::size_t n = static_cast<std::size_t>(std::min(max_read_bytes, bytes_per_channel_ - delivered_));
  // The offset is computed from `delivered_` on each call, and a failed read leaves that count
  // unchanged, so the next call asks for the same frames.
  file_.seek(data_offset_ + delivered_ * channels_);
  auto bytes = file_.read_vector(static_cast<std::uint64_t>(n) * channels_);
  if (!bytes) return fail(DecodeError::from(bytes.error()));
  DsdBlocks blocks(channels_, std::vector<std::uint8_t>(n));
  const std::uint8_t* in = bytes->data();
  // Input runs channel by channel within a frame: for stereo, bytes 0 and 1 become blocks[0][0]
  // and blocks[1][0], byte 2 becomes blocks[0][1].
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < channels_; ++c) blocks[c][i] = REVERSED_BITS[*in++];
  delivered_ += n;
  return std::optional<DsdBlocks>(std::move(blocks));
}

DecodeResult<double> DffDecoder::seek_to_seconds(double seconds) {
  // Positions fall on whole bytes, rounded down: sample 1001 gives byte 125, which is sample 1000.
  // A target past the end is clamped, and the next read then reports the end.
  const std::uint64_t byte = std::min(samples_at(seconds, sample_rate_) / 8, bytes_per_channel_);
  file_.seek(data_offset_ + byte * channels_);
  delivered_ = byte;
  // The caller gets the position really reached, which can be earlier than the one asked for.
  return sample_rate_ == 0 ? 0.0 : static_cast<double>(byte) * 8 / sample_rate_;
}

}  // namespace kal::core::dsd
