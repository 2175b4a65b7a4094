#pragma once
// Seed inputs of the DSD reader target, made by the tests' own writer: the
// kind byte (0 DSF, 1 DSDIFF), two seek bytes, then the file.
#include <string>
#include <utility>
#include <vector>

#include "support/dsd_writer.hpp"

namespace kal::fuzz {

inline std::vector<std::pair<std::string, test::ByteVector>> dsd_reader_seeds() {
  using namespace kal::test;
  const auto with_kind = [](std::uint8_t kind, const ByteVector& file) {
    ByteVector out{kind, 0x01, 0xF4};
    out.insert(out.end(), file.begin(), file.end());
    return out;
  };
  std::vector<ByteVector> stereo(2, ByteVector(300));
  for (std::size_t i = 0; i < 300; ++i) {
    stereo[0][i] = static_cast<std::uint8_t>(i * 37);
    stereo[1][i] = static_cast<std::uint8_t>(i * 11 + 5);
  }
  std::vector<ByteVector> six(6, ByteVector(90, 0x69));
  DsfSpec padded;
  padded.sample_count = 300 * 8 - 5;
  padded.block_size = 128;
  padded.audio = stereo;
  padded.metadata = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  return {
      {"dsf_stereo", with_kind(0, make_dsf_of(stereo, 2822400, 1, 256))},
      {"dsf_msb", with_kind(0, make_dsf_of(stereo, 2822400, 8, 64))},
      {"dsf_padded_tagged", with_kind(0, make_dsf(padded))},
      {"dsf_six", with_kind(0, make_dsf_of(six, 5644800, 1, 32))},
      {"dff_stereo", with_kind(1, make_dff_of(stereo, 2822400))},
      {"dff_six", with_kind(1, make_dff_of(six, 11289600))},
  };
}

}  // namespace kal::fuzz
