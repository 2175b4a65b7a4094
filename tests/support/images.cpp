/*
 * Wraps ImageMagick's command-line tools for making, inspecting and comparing pictures, and
 * assembles a PNG by hand where the header has to disagree with the data. The tool wrappers share
 * one environment and turn a failure into a return value instead of an exception. The PNG is built
 * from put32() and chunk(), which append to the caller's buffer.
 */
#include "support/images.hpp"

#include <zlib.h>

#include <iterator>

#include "support/process.hpp"

namespace kal::test {
namespace {

std::vector<std::string> tool_env() {
  // One thread: under a loaded machine OpenMP workers only slow each other down.
  return {"PATH=/usr/bin:/bin", "LANG=C", "MAGICK_TEMPORARY_PATH=/tmp", "MAGICK_THREAD_LIMIT=1"};
}

// Most significant byte first, as PNG wants: 640 becomes 0, 0, 2, 128.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data but not the length. `type`
// must hold at least four characters.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string magick(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(argv, tool_env(), std::chrono::minutes(5));
  if (r.status == 0) return "";
  return "convert failed (" + std::to_string(r.status) + "): " + r.err;
}

std::string identify(const std::filesystem::path& file, const std::string& format) {
  // "[0]" selects the first frame, so an animation does not print the format once per frame.
  auto r = run_process({"/usr/bin/identify", "-format", format, file.string() + "[0]"}, tool_env());
  return r.status == 0 ? r.out : "";
}

std::vector<std::uint8_t> declared_png(std::uint32_t width, std::uint32_t height, std::size_t padding) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  // Bit depth 8, colour type 2 (RGB), then the compression, filter and interlace methods, all
  // zero.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (padding > 0) chunk(out, "tEXt", std::vector<std::uint8_t>(padding, 'x'));
  // Two rows of zeros, compressed: far fewer rows than declared.
  std::vector<std::uint8_t> raw(2 * (1 + static_cast<std::size_t>(std::min<std::uint32_t>(width, 64)) * 3),
                                0);
  // Each raw row is a filter byte plus three bytes per pixel, with the width capped at 64: a width
  // of 1000 gives 2 * (1 + 192) = 386 bytes. `size` goes into compress() as the capacity and comes
  // back as the length used.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

double mean_difference(const std::filesystem::path& a, const std::filesystem::path& b) {
  // "null:" discards the difference picture; the metric alone is wanted.
  auto r = run_process({"/usr/bin/compare", "-metric", "MAE", a.string(), b.string(), "null:"}, tool_env());
  // "1234.5 (0.0188)" on standard error; status 1 means "different", not failure.
  if (r.status > 1) return -1;
  const auto open = r.err.find('(');
  const auto close = r.err.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return -1;
  try {
    // Takes the normalised number in the brackets, 0.0188 in the example above.
    return std::stod(r.err.substr(open + 1, close - open - 1));
  } catch (...) {
    return -1;
  }
}

}  // namespace kal::test
