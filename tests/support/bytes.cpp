/*
 * Replaces or loads a whole file in one call through binary streams, so no byte is translated on
 * the way.
 */
#include "support/bytes.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kal::test {

void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kal::test
