/*
 * Finds the last component by scanning the path's text, and derives the extension and stem from
 * that name by splitting at its last dot. The views returned point into the path's own string, so
 * the path must outlive them.
 */
#include "core/audio_metadata/path_name.hpp"

#include "core/audio_metadata/text.hpp"

namespace kal::core::audio_metadata {

std::optional<std::string_view> path_file_name(const std::filesystem::path& path) {
  std::string_view text = path.native();
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const auto slash = text.rfind('/');
  // A lone "/" keeps its slash above, so the name is empty here and is refused below;
  // "/music/a.mp3//" gives "a.mp3".
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> path_extension(const std::filesystem::path& path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<std::string_view> path_stem(const std::filesystem::path& path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::string path_text_lossy(const std::filesystem::path& path) { return utf8_lossy(std::string_view(path.native())); }

}  // namespace kal::core::audio_metadata
