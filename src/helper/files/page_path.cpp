#include "helper/files/page_path.hpp"

#include <filesystem>

#include "platform/text/utf8.hpp"

namespace kal::helper::files {

Result<std::string> normal_absolute_path(std::string_view path) {
  if (path.empty()) return fail(std::string("Invalid path: empty path"));
  if (path.find('\0') != std::string_view::npos)
    return fail(std::string(nul_path_text));
  if (path.front() != '/') return fail("Invalid path: " + platform::text::excerpt(path) + " is not absolute");
  std::string collapsed;
  collapsed.reserve(path.size());
  for (char c : path)
    if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
  std::string normal = std::filesystem::path(collapsed).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace kal::helper::files
