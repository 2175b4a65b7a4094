#pragma once
// Paths as the program hands them out and logs them.
#include <filesystem>
#include <string>

namespace kal::helper::library {

// The path as UTF-8 text, each ill-formed sequence (a maximal subpart) replaced
// by one U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path between double quotes with `"`, `\` and control characters escaped
// (\t \r \n \0 \u{7f}), and bytes of ill-formed UTF-8 written as \xNN.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace kal::helper::library
