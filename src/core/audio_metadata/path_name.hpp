#pragma once
// Names taken from a path's last component, as the readers compare them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::audio_metadata {

// The last component when it is a normal name (not empty, ".", ".."; trailing
// slashes ignored), as bytes.
std::optional<std::string_view> path_file_name(const std::filesystem::path& path);

// The text after the last "." of the file name, when that dot is not its first
// character; may be empty ("a." gives ""). Bytes, not checked for UTF-8.
std::optional<std::string_view> path_extension(const std::filesystem::path& path);

// The file name up to its last "." (the whole name when it has no dot or
// begins with its only dot).
std::optional<std::string_view> path_stem(const std::filesystem::path& path);

// The path as UTF-8 text, ill-formed bytes replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace kal::core::audio_metadata
