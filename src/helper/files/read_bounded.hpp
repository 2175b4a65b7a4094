#pragma once
// Whole-file reads with a cap. Blocking; any thread.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kal::helper::files {

// The file's bytes. Errors: the system's text; "file too large: {} bytes"
// above `max_bytes` (nothing is read then).
Result<std::vector<std::uint8_t>> read_file_bounded(const std::filesystem::path& path,
                                                    std::uint64_t max_bytes);

// The same for a regular file only (a symbolic link to one included): a
// pipe, a device or a socket fails with not_regular_text before any read.
inline constexpr std::string_view not_regular_text = "pas un fichier ordinaire";
Result<std::vector<std::uint8_t>> read_regular_file_bounded(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes);

// At most the first `max_bytes` bytes of the file (fewer for a shorter file).
// Errors: the system's text (a folder: EISDIR).
Result<std::vector<std::uint8_t>> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace kal::helper::files
