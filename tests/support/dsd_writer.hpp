#pragma once
// A small writer of DSF and DSDIFF files for tests: valid headers, silent or
// given DSD audio, and knobs to break each field the readers check. Audio
// bytes are given in the readers' order (oldest one-bit sample in bit 0);
// the writer stores them as each container and bits-per-sample value wants.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.hpp"

namespace kal::test {

using ByteVector = std::vector<std::uint8_t>;

struct DsfSpec {
  std::uint32_t sample_rate = 2822400;
  std::uint32_t channels = 2;
  std::uint32_t bits_per_sample = 1;
  std::uint64_t sample_count = 2822400 / 10;  // per channel
  std::uint32_t format_id = 0;
  std::uint32_t block_size = 4096;  // per channel
  std::uint64_t dsd_chunk_size = 28;
  std::uint64_t fmt_chunk_size = 52;
  std::string dsd_magic = "DSD ";
  std::string fmt_magic = "fmt ";
  std::string data_magic = "data";
  bool write_audio = true;                        // the data chunk
  // Per channel: ceil(sample_count / 8) bytes each; empty means idle (0x69).
  // The last block of each channel is padded with 0x00. With 8 bits per
  // sample the bytes are stored mirrored (oldest sample in bit 7).
  std::vector<ByteVector> audio;
  ByteVector metadata;                            // appended at the end (an ID3v2 tag)
  std::optional<std::uint64_t> metadata_offset;   // default: where metadata starts, or 0
};

ByteVector make_dsf(const DsfSpec& spec);

struct DffChunkSpec {
  std::string id;                               // four characters
  ByteVector data;
  std::optional<std::uint64_t> declared_size;   // default: data.size()
};

// FRM8 form of DSD chunks; form size from the chunks unless given.
ByteVector make_dff(const std::vector<DffChunkSpec>& chunks, std::optional<std::uint64_t> form_size = {},
                    const std::string& form_type = "DSD ");

DffChunkSpec dff_version();
DffChunkSpec dff_prop(std::uint32_t sample_rate, std::uint16_t channels, const std::string& compression = "DSD ");
DffChunkSpec dff_audio(std::uint64_t bytes_per_channel, std::uint16_t channels);
// The "DSD " chunk of the same bits as DsfSpec::audio: interleaved byte by
// byte, each byte mirrored (DSDIFF keeps the oldest sample in bit 7).
DffChunkSpec dff_audio(const std::vector<ByteVector>& channels);

// A DSF file of `audio` (one vector per channel, equal lengths) at a rate.
ByteVector make_dsf_of(const std::vector<ByteVector>& audio, std::uint32_t sample_rate,
                       std::uint32_t bits_per_sample = 1, std::uint32_t block_size = 4096);
// The DSDIFF file of the same bits.
ByteVector make_dff_of(const std::vector<ByteVector>& audio, std::uint32_t sample_rate);

// Each byte with its bit order reversed.
ByteVector mirrored(ByteVector bytes);
// "DIIN" with text sub-chunks ("DIAR", "DITI", "DICP") in the 16-bit length
// form, or with `u32_count` the 32-bit count form of the DSDIFF 1.5 document.
DffChunkSpec dff_diin(const std::vector<std::pair<std::string, std::string>>& texts, bool u32_count = false);

// The bytes of a sub-chunk or chunk: id, 64-bit big-endian size, data, pad.
ByteVector dff_chunk_bytes(const DffChunkSpec& chunk);

}  // namespace kal::test
