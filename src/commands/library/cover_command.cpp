#include "commands/library/cover_command.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "core/audio_analyser/audio_analyser.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/library/blurred_cover.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/shell/asset_scope.hpp"

namespace kal::commands::library {
namespace fs = std::filesystem;
namespace lib = helper::library;
namespace shell = platform::shell;

namespace {

// The covers folder and the library folders, canonical.
std::vector<fs::path> readable_roots() {
  const fs::path covers[] = {lib::covers_dir()};
  std::vector<fs::path> roots = shell::canonical_roots(covers);
  const auto libraries = shell::library_roots();
  roots.insert(roots.end(), libraries->begin(), libraries->end());
  return roots;
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> first_picture(const fs::path& path) {
  // Light: no data URLs, only the first picture; the folder cover when there is none.
  auto file = core::audio_analyser::AudioAnalyser::analyse_inner(path, true, true);
  if (!file) return fail(std::move(file.error()));
  auto& pictures = file->tags.attached_images;
  if (pictures.empty() || pictures.front().bytes.empty()) return std::optional<std::vector<std::uint8_t>>();
  return std::optional<std::vector<std::uint8_t>>(std::move(pictures.front().bytes));
}

Result<std::string> save_thumbnail(platform::shell::App&, const std::vector<std::uint8_t>& image_data) {
  return lib::thumbnail_saver(lib::covers_dir(), image_data);
}

Result<std::optional<std::string>> save_thumbnail_from_file(platform::shell::App&, const std::string& path) {
  auto picture = first_picture(path);
  if (!picture) return fail(fmt::format("Analyse de {} : {}", path, picture.error()));
  if (!*picture) return std::optional<std::string>();
  auto stored = lib::thumbnail_saver(lib::covers_dir(), **picture);
  if (!stored) return fail(std::move(stored.error()));
  return std::optional<std::string>(std::move(*stored));
}

Result<std::string> read_cover_as_base64(const std::string& path) {
  const std::string chosen = lib::resolve_thumbnail(path).value_or(path);
  const auto roots = readable_roots();
  const auto allowed = shell::contained_existing(chosen, roots);
  if (!allowed) {
    std::error_code ec;
    if (!fs::exists(fs::path(chosen), ec))
      return fail(std::error_code(ENOENT, std::generic_category()).message());
    return fail(fmt::format("Accès refusé : {}", chosen));
  }
  auto bytes = helper::files::read_file_bounded(*allowed, lib::max_cover_file_bytes);
  if (!bytes) return fail(std::move(bytes.error()));
  const bool png = bytes->size() >= 4 && (*bytes)[0] == 0x89 && (*bytes)[1] == 0x50 && (*bytes)[2] == 0x4E &&
                   (*bytes)[3] == 0x47;
  return fmt::format("data:{};base64,{}", png ? "image/png" : "image/jpeg", lib::base64(*bytes));
}

Result<std::string> resolve_cover_thumbnail(const std::string& path) {
  auto resolved = lib::resolve_thumbnail(path);
  if (!resolved || !shell::contained_existing(*resolved, readable_roots()))
    return fail(fmt::format("Impossible de générer la miniature pour: {}", path));
  return std::move(*resolved);
}

Result<std::string> resolve_blurred_cover(const std::string& path, float saturation, float flou) {
  try {
    return lib::blurred_cover(path, saturation, flou);
  } catch (const std::exception& e) {
    return fail(fmt::format("pochette floue : {}", e.what()));
  }
}

}  // namespace kal::commands::library
