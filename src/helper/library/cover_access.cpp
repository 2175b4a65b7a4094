/*
 * Decides whether a path may be read as a picture: its location is checked against the covers and
 * library roots first, and its first bytes are read only once that holds.
 */
#include "helper/library/cover_access.hpp"

#include <vector>

#include "helper/files/read_bounded.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/vips/load.hpp"

namespace kal::helper::library {
namespace fs = std::filesystem;

namespace {

// Enough for every signature the image library sniffs.
constexpr std::uint64_t sniffed_bytes = 4096;

}  // namespace

std::optional<fs::path> readable_picture(std::string_view path) {
  std::vector<fs::path> roots = covers_roots();
  const auto libraries = platform::shell::library_roots();
  roots.insert(roots.end(), libraries->begin(), libraries->end());
  auto allowed = platform::shell::contained_existing(path, roots);
  if (!allowed) return std::nullopt;
  // Reads the canonical path just checked, not the text received; an unreadable head counts as no
  // picture.
  auto head = files::read_file_head(*allowed, sniffed_bytes);
  if (!head || !platform::vips::sniff_bytes(*head)) return std::nullopt;
  return allowed;
}

}  // namespace kal::helper::library
