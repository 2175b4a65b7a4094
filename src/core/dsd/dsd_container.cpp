/*
 * Chooses the DSD reader from a path's extension and supplies two stateless helpers for DSD code,
 * a bit-reversal table and the conversion of a time to a sample count.
 */
#include "core/dsd/dsd_container.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/dsd/dff_decoder.hpp"
#include "core/dsd/dsf_decoder.hpp"

namespace kal::core::dsd {

namespace {

// Bit i moves to bit 7 − i, so 0x01 becomes 0x80 and 0x69 becomes 0x96.
constexpr std::array<std::uint8_t, 256> reversed_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    table[b] = static_cast<std::uint8_t>(r);
  }
  return table;
}

}  // namespace

const std::array<std::uint8_t, 256> REVERSED_BITS = reversed_table();

std::uint64_t samples_at(double seconds, std::uint32_t rate) noexcept {
  // A time a reader returned lands on its own sample despite the rounding
  // of seconds × rate.
  const double value = seconds * static_cast<double>(rate) + 1e-6;
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(value > 0.0)) return 0;
  // The literal rounds to 2^64 as a double, so whatever passes this test fits the cast below.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

DecodeResult<std::unique_ptr<DsdContainerReader>> open_container(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension == "dsf") {
    auto reader = DsfDecoder::open(path);
    if (!reader) return fail(std::move(reader.error()));
    return std::make_unique<DsfDecoder>(std::move(*reader));
  }
  if (extension == "dff") {
    auto reader = DffDecoder::open(path);
    if (!reader) return fail(std::move(reader.error()));
    return std::make_unique<DffDecoder>(std::move(*reader));
  }
  return fail(DecodeError::unsupported_format("not a DSD file: ." + extension));
}

}  // namespace kal::core::dsd
