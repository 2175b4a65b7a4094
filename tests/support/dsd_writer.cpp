/*
 * Builds DSF and DSDIFF files in memory. make_dsf lays out one fixed sequence of headers, audio
 * blocks and metadata from its spec, while the DSDIFF side composes chunks: the dff_ builders fill
 * a chunk's data, dff_chunk_bytes serialises it, and make_dff wraps the results in a form. Sizes
 * are computed from the real content unless the caller overrides the declared value, which changes
 * the field but not the bytes that follow.
 */
#include "support/dsd_writer.hpp"

#include <iterator>

namespace kal::test {
namespace {

// Writes the low `width` bytes of v, lowest first: 28 in 4 bytes becomes 1C 00 00 00.
void put_le(ByteVector& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_be(ByteVector& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_text(ByteVector& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Four of the eight bits are set, so the average level is zero; mirrored, the byte is 0x96.
constexpr std::uint8_t dsd_silence = 0x69;

std::uint8_t mirror(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<std::uint8_t>(((b >> i) & 1) << (7 - i));
  return r;
}

}  // namespace

ByteVector mirrored(ByteVector bytes) {
  for (auto& b : bytes) b = mirror(b);
  return bytes;
}

ByteVector make_dsf(const DsfSpec& spec) {
  const std::uint64_t dsf_block = spec.block_size;
  const std::uint64_t bytes_per_channel = (spec.sample_count + 7) / 8;
  // Rounds up to whole blocks: 282240 samples are 35280 bytes, which take 9 blocks of 4096. A
  // block size of 0, which a test may ask for, must not reach the division and gives no audio.
  const std::uint64_t blocks = dsf_block == 0 ? 0 : (bytes_per_channel + dsf_block - 1) / dsf_block;
  const std::uint64_t audio_bytes = spec.write_audio ? blocks * dsf_block * spec.channels : 0;
  const std::uint64_t data_chunk = spec.write_audio ? 12 + audio_bytes : 0;
  // Uses the header lengths really written, not the spec's chunk size fields, so a falsified size
  // doesn't move the metadata. This holds as long as the magics keep four characters. The default
  // spec gives 80 + 12 + 73728 = 73820.
  const std::uint64_t metadata_at = 28 + 52 + data_chunk;
  const std::uint64_t total = metadata_at + spec.metadata.size();

  ByteVector out;
  out.reserve(total);
  put_text(out, spec.dsd_magic);
  put_le(out, spec.dsd_chunk_size, 8);
  put_le(out, total, 8);
  put_le(out, spec.metadata_offset.value_or(spec.metadata.empty() ? 0 : metadata_at), 8);
  put_text(out, spec.fmt_magic);
  put_le(out, spec.fmt_chunk_size, 8);
  put_le(out, 1, 4);  // format version
  put_le(out, spec.format_id, 4);
  put_le(out, spec.channels == 1 ? 1 : spec.channels == 2 ? 2 : 7, 4);  // channel type
  put_le(out, spec.channels, 4);
  put_le(out, spec.sample_rate, 4);
  put_le(out, spec.bits_per_sample, 4);
  put_le(out, spec.sample_count, 8);
  put_le(out, dsf_block, 4);
  put_le(out, 0, 4);
  if (spec.write_audio) {
    put_text(out, spec.data_magic);
    put_le(out, data_chunk, 8);
    // Channels alternate by whole blocks, not by bytes; i is the byte's index within its own
    // channel.
    for (std::uint64_t b = 0; b < blocks; ++b) {
      for (std::uint32_t c = 0; c < spec.channels; ++c) {
        for (std::uint64_t i = b * dsf_block; i < (b + 1) * dsf_block; ++i) {
          std::uint8_t byte = 0x00;  // the padding after the last sample
          if (i < bytes_per_channel) {
            // A channel that is absent or shorter than sample_count asks for is filled up with
            // silence.
            byte = c < spec.audio.size() && i < spec.audio[c].size() ? spec.audio[c][i] : dsd_silence;
            if (spec.bits_per_sample == 8) byte = mirror(byte);
          }
          out.push_back(byte);
        }
      }
    }
  }
  out.insert(out.end(), spec.metadata.begin(), spec.metadata.end());
  return out;
}

ByteVector dff_chunk_bytes(const DffChunkSpec& chunk) {
  if (chunk.id.size() != 4) throw std::invalid_argument("chunk id must have four characters");
  ByteVector out;
  put_text(out, chunk.id);
  put_be(out, chunk.declared_size.value_or(chunk.data.size()), 8);
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  // The pad byte keeps the next chunk on an even offset and isn't counted in the declared size: 3
  // data bytes declare 3 but take 12 + 3 + 1 = 16.
  if (chunk.data.size() % 2 == 1) out.push_back(0);
  return out;
}

ByteVector make_dff(const std::vector<DffChunkSpec>& chunks, std::optional<std::uint64_t> form_size,
                    const std::string& form_type) {
  ByteVector body;
  put_text(body, form_type);
  for (const auto& chunk : chunks) {
    ByteVector bytes = dff_chunk_bytes(chunk);
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  ByteVector out;
  put_text(out, "FRM8");
  // The form size covers the form type and the padded chunks, but not the 12 bytes of id and size
  // before them; with a version chunk alone it is 4 + 16 = 20.
  put_be(out, form_size.value_or(body.size()), 8);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

DffChunkSpec dff_version() {
  DffChunkSpec chunk{"FVER", {}, {}};
  put_be(chunk.data, 0x01050000, 4);
  return chunk;
}

DffChunkSpec dff_prop(std::uint32_t sample_rate, std::uint16_t channels, const std::string& compression) {
  DffChunkSpec prop{"PROP", {}, {}};
  put_text(prop.data, "SND ");
  ByteVector fs;
  put_be(fs, sample_rate, 4);
  ByteVector chnl;
  put_be(chnl, channels, 2);
  static const char* const names[] = {"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  "};
  for (std::uint16_t i = 0; i < channels; ++i) put_text(chnl, i < 6 ? names[i] : "C   ");
  ByteVector cmpr;
  put_text(cmpr, compression);
  const std::string name = compression == "DSD " ? "not compressed" : "DST Encoded";
  // The name is preceded by its length in one byte. "not compressed" makes 4 + 1 + 14 = 19 bytes,
  // so this sub-chunk gets a pad byte.
  cmpr.push_back(static_cast<std::uint8_t>(name.size()));
  put_text(cmpr, name);
  for (const auto& sub : {DffChunkSpec{"FS  ", fs, {}}, DffChunkSpec{"CHNL", chnl, {}}, DffChunkSpec{"CMPR", cmpr, {}}}) {
    ByteVector bytes = dff_chunk_bytes(sub);
    prop.data.insert(prop.data.end(), bytes.begin(), bytes.end());
  }
  return prop;
}

DffChunkSpec dff_audio(std::uint64_t bytes_per_channel, std::uint16_t channels) {
  return DffChunkSpec{"DSD ", ByteVector(bytes_per_channel * channels, dsd_silence), {}};
}

DffChunkSpec dff_audio(const std::vector<ByteVector>& channels) {
  DffChunkSpec chunk{"DSD ", {}, {}};
  // The first channel sets the length for all, so the others must be at least as long. Two
  // channels come out as L0 R0 L1 R1.
  const std::size_t length = channels.empty() ? 0 : channels[0].size();
  chunk.data.reserve(length * channels.size());
  for (std::size_t i = 0; i < length; ++i)
    for (const auto& channel : channels) chunk.data.push_back(mirror(channel[i]));
  return chunk;
}

ByteVector make_dsf_of(const std::vector<ByteVector>& audio, std::uint32_t sample_rate,
                       std::uint32_t bits_per_sample, std::uint32_t block_size) {
  DsfSpec spec;
  spec.sample_rate = sample_rate;
  spec.channels = static_cast<std::uint32_t>(audio.size());
  spec.bits_per_sample = bits_per_sample;
  spec.block_size = block_size;
  // Eight samples per byte, so the count is always a whole number of bytes and the rest of the
  // last block is padding.
  spec.sample_count = audio.empty() ? 0 : audio[0].size() * 8;
  spec.audio = audio;
  return make_dsf(spec);
}

ByteVector make_dff_of(const std::vector<ByteVector>& audio, std::uint32_t sample_rate) {
  return make_dff({dff_version(), dff_prop(sample_rate, static_cast<std::uint16_t>(audio.size())), dff_audio(audio)});
}

DffChunkSpec dff_diin(const std::vector<std::pair<std::string, std::string>>& texts, bool u32_count) {
  DffChunkSpec diin{"DIIN", {}, {}};
  for (const auto& [id, text] : texts) {
    DffChunkSpec sub{id, {}, {}};
    // The length field counts the text alone; a pad byte after an odd total is added by
    // dff_chunk_bytes and does count towards the size of the enclosing DIIN.
    put_be(sub.data, text.size(), u32_count ? 4 : 2);
    put_text(sub.data, text);
    ByteVector bytes = dff_chunk_bytes(sub);
    diin.data.insert(diin.data.end(), bytes.begin(), bytes.end());
  }
  return diin;
}

}  // namespace kal::test
