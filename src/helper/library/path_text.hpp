#pragma once
// Paths as the program hands them out and logs them.
#include <filesystem>
#include <string>
#include <string_view>

namespace kal::helper::library {

// The path as UTF-8 text, each ill-formed sequence (a maximal subpart) replaced
// by one U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path between double quotes with `"`, `\` and control characters escaped
// (\t \r \n \0 \u{7f}), and bytes of ill-formed UTF-8 written as \xNN.
std::string quoted_path(const std::filesystem::path& path);

// `text` with every `from` replaced by `to`, left to right.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// True when the path (links followed) names something; errors count as no.
bool has_status(const std::filesystem::path& path);

}  // namespace kal::helper::library
