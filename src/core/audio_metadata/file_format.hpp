#pragma once
// Chunk parsers of the two DSD containers, over an open file. Blocking; each
// call reads through the given file's position.
#include <array>
#include <cstdint>
#include <vector>

#include "core/audio_metadata/binary_file.hpp"
#include "entity/audio/audio_file.hpp"
#include "entity/audio/extract_error.hpp"

namespace kal::core::audio_metadata {

using FourCc = std::array<std::uint8_t, 4>;

// A 4-byte value as its decimal byte list: "[68, 83, 68, 32]".
std::string byte_list(const FourCc& bytes);

namespace dsf {

struct DsdHeader {
  std::uint64_t total_file_size = 0;
  std::uint64_t metadata_offset = 0;  // 0: no metadata chunk
};

struct FmtHeader {
  std::uint64_t sample_count = 0;  // per channel
  std::uint32_t channel_type = 0;
  std::uint32_t channel_num = 0;
  std::uint32_t sampling_frequency = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint32_t block_size_per_channel = 0;
};

// Reads the DSD chunk at the position (0); leaves the file at 28.
entity::audio::ExtractResult<DsdHeader> parse_dsd_chunk(BinaryFile& file);
// Reads the fmt chunk at the position (28); leaves the file at 80.
entity::audio::ExtractResult<FmtHeader> parse_fmt_chunk(BinaryFile& file);

}  // namespace dsf

namespace dff {

struct DffChunk {
  std::uint64_t data_offset = 0;  // chunk position + 12
  std::uint64_t size = 0;         // data size
  FourCc id{};
};

struct DffProp {
  std::uint32_t sample_rate = 0;
  FourCc compression{'D', 'S', 'D', ' '};
  std::uint8_t channels = 0;
};

// Longest chunk list read from one range; a longer list stops with a warning.
inline constexpr std::size_t max_chunks = 4096;
// An "ID3 " chunk larger than this is skipped with a warning.
inline constexpr std::uint64_t max_id3_chunk_bytes = 64ull * 1024 * 1024;

// The chunks of the FRM8 form.
entity::audio::ExtractResult<std::vector<DffChunk>> list_top_chunks(BinaryFile& file);
// The chunks between two offsets, in file order; stops quietly at a header
// that cannot be read and with a warning at a size past `end`.
entity::audio::ExtractResult<std::vector<DffChunk>> list_chunks_in_range(BinaryFile& file, std::uint64_t start,
                                                                         std::uint64_t end);
// The "PROP" chunk's sample rate, channel count and compression.
entity::audio::ExtractResult<DffProp> parse_prop(BinaryFile& file, std::uint64_t data_offset, std::uint64_t size);
// Artist, title and copyright of a "DIIN" chunk into `tags`.
entity::audio::ExtractResult<void> extract_diin_tags(BinaryFile& file, std::uint64_t data_offset, std::uint64_t size,
                                                     entity::audio::AudioTags& tags);
// The ID3v2 tag of an "ID3 " chunk merged into `tags`.
entity::audio::ExtractResult<void> extract_id3_tags(BinaryFile& file, std::uint64_t data_offset, std::uint64_t size,
                                                    entity::audio::AudioTags& tags);

}  // namespace dff

}  // namespace kal::core::audio_metadata
