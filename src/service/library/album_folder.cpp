#include "service/library/album_folder.hpp"

#include "platform/pcre2/regex.hpp"

namespace kal::service::library::album_folder {

namespace {

// Case-insensitive with Unicode simple folding (ſ is s, K is k); the
// separators are the White_Space characters, '.', '_' and '-'; digits are
// any Nd digit; \z so that a trailing line break does not match.
constexpr std::string_view kDisque =
    "^(cd|disc|disque|disk|vol)"
    "[\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}._-]*"
    "\\d{1,2}\\z";

const platform::pcre2::Regex& disque() {
  static const platform::pcre2::Regex regex = platform::pcre2::Regex::compile(kDisque, true).value();
  return regex;
}

}  // namespace

std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  auto at = path.find_last_of("/\\");
  if (at == std::string_view::npos) return {std::string_view{}, path};
  return {path.substr(0, at), path.substr(at + 1)};
}

bool is_disc_folder(std::string_view name) { return disque().matches(name); }

std::string album_root(std::string_view path) {
  auto [folder, file] = split_path(path);
  if (folder.empty()) return {};
  auto [parent, name] = split_path(folder);
  if (parent.empty()) return std::string(folder);
  return std::string(is_disc_folder(name) ? parent : folder);
}

}  // namespace kal::service::library::album_folder
