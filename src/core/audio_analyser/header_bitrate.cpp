// The bit rate an MP3 or Ogg Vorbis file states in its first header.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_metadata/binary_file.hpp"

namespace kal::core::audio_analyser {
using audio_metadata::BinaryFile;

namespace {

// Indexed by the header's four-bit rate field, in kbit/s. Entry 0 is the "free" rate, which states
// no number; value 15 is invalid and has no entry.
constexpr std::array<std::uint32_t, 15> mpeg1_layer3 = {0,   32,  40,  48,  56,  64,  80, 96,
                                                        112, 128, 160, 192, 224, 256, 320};
// Serves MPEG 2 and MPEG 2.5 alike.
constexpr std::array<std::uint32_t, 15> mpeg2_layer3 = {0,  8,  16, 24,  32,  40,  48, 56,
                                                        64, 80, 96, 112, 128, 144, 160};

// The Layer III bit rate of a usable frame header, 0 for anything else.
std::uint32_t layer3_rate(std::uint32_t h) noexcept {
  // True exactly when one of the top eleven bits, the frame sync, is not set.
  if (h < 0xFFE00000u) return 0;
  const std::uint32_t version = (h >> 19) & 3, layer = (h >> 17) & 3, rate = (h >> 12) & 15,
                      sampling = (h >> 10) & 3;
  // Has to come before the lookup, since rate 15 would index past the tables. The layer field
  // counts backwards: 1 is Layer III. FF FB 90 00 has version 3, layer 1 and rate 9, so 128; FF F3
  // 90 00 has version 2 and gives 80.
  if (version == 1 || layer == 0 || rate == 15 || sampling == 3 || layer != 1) return 0;
  return version == 3 ? mpeg1_layer3[rate] : mpeg2_layer3[rate];
}

// The first non-zero Layer III rate from `start` on, reading a window at a
// time; the result is the same as stepping one byte per rejected position.
Result<std::optional<std::uint32_t>> scan_mpeg(BinaryFile& file, std::uint64_t start) {
  constexpr std::size_t window = 64 * 1024;
  std::vector<std::uint8_t> buffer(window);
  std::uint64_t base = start;
  std::size_t filled = 0;
  std::uint64_t p = start;
  for (;;) {
    // `base` is the file offset of buffer[0], `p` that of the candidate header. The window
    // restarts at `p`, not at its old end, so a header across the edge is seen whole: after a full
    // window from 0, position 65533 triggers a read that repeats the last three bytes.
    if (p + 4 > base + filled) {
      base = p;
      file.seek(base);
      auto got = file.read_some(buffer);
      if (!got) return fail(got.error().message());
      filled = *got;
      if (filled < 4) return std::optional<std::uint32_t>{};
    }
    const std::uint8_t* b = buffer.data() + (p - base);
    const std::uint32_t h =
        (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    // A free-format header yields 0 as well, so the search goes on past it, to the end of the file
    // if need be.
    if (const std::uint32_t rate = layer3_rate(h); rate != 0) return std::optional<std::uint32_t>(rate);
    ++p;
  }
}

std::optional<std::uint32_t> vorbis_nominal(std::span<const std::uint8_t, 128> head) {
  static constexpr std::string_view signature = "vorbis";
  const auto found = std::search(head.begin(), head.end(), signature.begin(), signature.end());
  if (found == head.end()) return std::nullopt;
  // "vorbis", version (4), channels (1), rate (4), maximum (4), nominal (4).
  const std::size_t field = static_cast<std::size_t>(found - head.begin()) + 19;
  // The signature may be found too near the end of the 128 bytes: at 105 the field is the last
  // four bytes, at 106 it no longer fits.
  if (field + 4 > head.size()) return std::nullopt;
  std::int32_t nominal = 0;
  const std::uint32_t raw = std::uint32_t{head[field]} | (std::uint32_t{head[field + 1]} << 8) |
                            (std::uint32_t{head[field + 2]} << 16) | (std::uint32_t{head[field + 3]} << 24);
  // The field is signed. Read as unsigned, -1 would pass for a huge rate.
  std::memcpy(&nominal, &raw, sizeof nominal);
  if (nominal <= 0) return std::nullopt;  // 0 and -1 both mean "not stated"
  return static_cast<std::uint32_t>(nominal) / 1000;
}

}  // namespace

Result<std::optional<std::uint32_t>> AudioAnalyser::read_audio_header_bitrate(std::string_view path) {
  auto file = BinaryFile::open(std::filesystem::path(path));
  if (!file) return fail(file.error().message());
  std::array<std::uint8_t, 4> magic{};
  if (auto read = file->read_exact(magic); !read) return fail(read.error().message());
  // Both branches below read their header from the first byte again.
  file->seek(0);

  if (std::memcmp(magic.data(), "OggS", 4) == 0) {
    std::array<std::uint8_t, 128> head{};
    if (auto read = file->read_exact(head); !read) return fail(read.error().message());
    return vorbis_nominal(head);
  }
  if ((magic[0] == 'I' && magic[1] == 'D') || magic[0] == 0xFF) {
    std::array<std::uint8_t, 10> header{};
    if (auto read = file->read_exact(header); !read) return fail(read.error().message());
    std::uint64_t start = 0;
    // The tag size is stored in seven-bit bytes and leaves out the ten-byte header: 00 00 02 01 is
    // 2 * 128 + 1 = 257, so the scan starts at 267. Skipping the tag keeps picture bytes that
    // resemble a frame sync from being taken for one.
    if (header[0] == 'I' && header[1] == 'D' && header[2] == '3')
      start = 10 + ((std::uint64_t{header[6]} & 0x7F) << 21 | (std::uint64_t{header[7]} & 0x7F) << 14 |
                    (std::uint64_t{header[8]} & 0x7F) << 7 | (std::uint64_t{header[9]} & 0x7F));
    return scan_mpeg(*file, start);
  }
  return std::optional<std::uint32_t>{};
}

}  // namespace kal::core::audio_analyser
