#pragma once
// Pictures made for tests by ImageMagick (/usr/bin/convert) and read back by
// its identify; a hand-made PNG whose header declares any size.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace kal::test {

// Runs /usr/bin/convert with `args`; the error output when it fails, else "".
std::string magick(const std::vector<std::string>& args);

// /usr/bin/identify -format `format` of the file's first frame ("" on failure).
std::string identify(const std::filesystem::path& file, const std::string& format);

// A PNG whose header declares width × height 8-bit RGB and whose data is a
// few zero rows padded with `padding` bytes of an ancillary chunk.
std::vector<std::uint8_t> declared_png(std::uint32_t width, std::uint32_t height, std::size_t padding = 0);

// Mean absolute difference per sample between two pictures of the same size
// (ImageMagick's compare, MAE normalised to 0…1); negative on failure.
double mean_difference(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kal::test
