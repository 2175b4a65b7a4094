#pragma once
// Whole files as bytes.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kal::test {

// Writes a new file (ext4 flushes a truncated one on close); throws when it cannot.
void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);

}  // namespace kal::test
