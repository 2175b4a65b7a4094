#include "platform/shell/asset_scope.hpp"

#include <algorithm>

#include "platform/shell/percent.hpp"

namespace kal::platform::shell {
namespace fs = std::filesystem;

std::optional<std::string> asset_url_path(std::string_view url) {
  constexpr std::string_view prefix = "asset://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
  url = url.substr(0, url.find_first_of("?#"));
  std::string path = percent_decode(url);
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::vector<fs::path> asset_roots(const fs::path& app_data, const fs::path& home) {
  std::vector<fs::path> roots;
  for (const auto& root : {app_data, home}) {
    if (root.empty() || !root.is_absolute()) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec) continue;
    if (std::find(roots.begin(), roots.end(), canonical) == roots.end()) roots.push_back(canonical);
  }
  return roots;
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing "/" of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::optional<fs::path> scoped_file(std::string_view path, std::span<const fs::path> roots) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::nullopt;
  if (!fs::is_regular_file(canonical, ec)) return std::nullopt;
  for (const auto& root : roots) {
    if (canonical != root && is_within(canonical, root)) return canonical;
  }
  return std::nullopt;
}

}  // namespace kal::platform::shell
