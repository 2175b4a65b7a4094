/*
 * Turns a DSF file into runs of DSD bytes per channel. Opening parses the headers once and settles
 * how many blocks may be read, so that reading and seeking afterwards work from the block counts
 * alone. The read position is a block index: each read computes its file offset from that index,
 * and a seek changes the index. The end is reached when the index equals the block count.
 */
#include "core/dsd/dsf_decoder.hpp"

#include <algorithm>
#include <array>

#include "core/audio_metadata/file_format.hpp"

namespace kal::core::dsd {

namespace am = audio_metadata;

// The order of the parsing steps matters: each chunk parser reads on from where the one before it
// stopped, and the 12 bytes read after them must be the data chunk's header. Nothing is returned
// unless every header passes, yet a file with no whole group of blocks still opens and simply has
// nothing to read.
DecodeResult<DsfDecoder> DsfDecoder::open(const std::filesystem::path& path) {
  auto opened = am::BinaryFile::open(path);
  if (!opened) return fail(DecodeError::from(opened.error()));
  DsfDecoder reader(std::move(*opened));
  am::BinaryFile& file = reader.file_;

  auto dsd = am::dsf::parse_dsd_chunk(file);
  if (!dsd) return fail(DecodeError::from(dsd.error()));
  auto fmt = am::dsf::parse_fmt_chunk(file);
  if (!fmt) return fail(DecodeError::from(fmt.error()));
  std::array<std::uint8_t, 12> data{};
  if (auto read = file.read_exact(data); !read) return fail(DecodeError::from(read.error()));
  const am::FourCc magic{data[0], data[1], data[2], data[3]};
  if (magic != am::FourCc{'d', 'a', 't', 'a'})
    return fail(DecodeError::invalid_format("Expected 'data' chunk magic, got " + am::byte_list(magic)));
  // The divisions below, and the one in seek_to_seconds, rely on a block size that is not zero.
  if (fmt->block_size_per_channel == 0) return fail(DecodeError::invalid_format("block_size_per_channel is zero"));

  auto size = file.size();
  if (!size) return fail(DecodeError::from(size.error()));
  std::uint64_t end = *size;
  // An offset below byte 92, zero included, cannot bound the audio and is ignored.
  if (dsd->metadata_offset >= audio_offset) end = std::min(end, dsd->metadata_offset);
  // The test keeps the unsigned subtraction from wrapping when the file ends within its headers.
  const std::uint64_t present = end > audio_offset ? end - audio_offset : 0;

  reader.sample_rate_ = fmt->sampling_frequency;
  reader.block_size_ = fmt->block_size_per_channel;
  reader.channels_ = static_cast<std::uint8_t>(fmt->channel_num & 0xFF);
  reader.bits_per_sample_ = static_cast<std::uint8_t>(fmt->bits_per_sample & 0xFF);
  const std::uint64_t block = reader.block_size_;
  // Rounded up without adding first, so a huge declared count cannot overflow. With 40000 samples
  // and blocks of 4096 bytes: 5000 bytes, hence 2 blocks.
  const std::uint64_t declared_bytes = fmt->sample_count / 8 + (fmt->sample_count % 8 != 0);
  const std::uint64_t declared_blocks = declared_bytes / block + (declared_bytes % block != 0);
  // A last group that is cut short is dropped for every channel, which keeps the channels equally
  // long. Zero channels would divide by zero, so they give no blocks.
  const std::uint64_t whole_groups = reader.channels_ == 0 ? 0 : present / (block * reader.channels_);
  reader.blocks_per_channel_ = std::min(declared_blocks, whole_groups);
  // blocks × block ≤ present < 2^61 for any file that exists.
  reader.sample_count_ = std::min(fmt->sample_count, reader.blocks_per_channel_ * block * 8);
  if (reader.blocks_per_channel_ > 0) {
    const std::uint64_t bytes = reader.sample_count_ / 8 + (reader.sample_count_ % 8 != 0);
    // Between 1 and the block size: the 5000 bytes above leave 5000 - 4096 = 904 for the second
    // block.
    reader.last_block_bytes_ = static_cast<std::uint32_t>(bytes - (reader.blocks_per_channel_ - 1) * block);
  }
  return reader;
}

double DsfDecoder::duration_seconds() const {
  return sample_rate_ == 0 ? 0.0 : static_cast<double>(sample_count_) / sample_rate_;
}

DecodeResult<std::optional<DsdBlocks>> DsfDecoder::read_next_blocks() {
  if (next_block_ >= blocks_per_channel_) return std::optional<DsdBlocks>();
  const std::uint64_t block = block_size_;
  // In stereo with blocks of 4096 bytes, group 1 starts at 92 + 8192 = 8284.
  file_.seek(audio_offset + next_block_ * block * channels_);
  auto group = file_.read_vector(block * channels_);
  if (!group) return fail(DecodeError::from(group.error()));
  const bool last = next_block_ + 1 == blocks_per_channel_;
  const std::size_t length = last ? last_block_bytes_ : block_size_;
  DsdBlocks blocks(channels_);
  for (std::size_t c = 0; c < channels_; ++c) {
    const auto* from = group->data() + c * block;
    if (bits_per_sample_ == 8) {
      blocks[c].resize(length);
      std::transform(from, from + length, blocks[c].begin(), [](std::uint8_t b) { return REVERSED_BITS[b]; });
    } else {
      blocks[c].assign(from, from + length);
    }
  }
  // Moves on only after a successful read, so a failed one leaves the index on the same group.
  ++next_block_;
  return std::optional<DsdBlocks>(std::move(blocks));
}

// Returns the time really reached, which can be earlier than the one asked for. At 2822400 Hz with
// blocks of 4096 bytes, 1 s is sample 2822400, byte 352800, thus block 86, which starts at about
// 0.998 s.
DecodeResult<double> DsfDecoder::seek_to_seconds(double seconds) {
  const std::uint64_t sample = samples_at(seconds, sample_rate_);
  // At or past the last sample: the end, not the start of the last block.
  const std::uint64_t index =
      sample >= sample_count_ ? blocks_per_channel_ : std::min<std::uint64_t>(sample / 8 / block_size_, blocks_per_channel_);
  file_.seek(audio_offset + index * block_size_ * channels_);
  next_block_ = index;
  if (sample_rate_ == 0) return 0.0;
  const double reached = static_cast<double>(index) * block_size_ * 8 / sample_rate_;
  // At the end the index counts the last block as full, padding included, so the time is held to
  // the duration.
  return std::min(reached, duration_seconds());
}

}  // namespace kal::core::dsd
