/*
 * Splits the path on "/" and joins the parts again without the empty and "." ones: "/a//./b/"
 * gives "/a/b".
 */
#include "helper/files/path_key.hpp"

namespace kal::helper::files {

std::string path_key(std::string_view path) {
  std::string key;
  if (path.starts_with('/')) key = "/";
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") {
      if (!key.empty() && key.back() != '/') key += '/';
      key += part;
    }
    at = end + 1;
  }
  // Both "" and "./." end here without a part; "/" already has its key.
  return key.empty() ? std::string(".") : key;
}

}  // namespace kal::helper::files
