/*
 * Stores cover pictures and finds or reads stored ones for the page. Both saving functions pass
 * the bytes through check_picture before the store sees them. read_cover_as_base64 and
 * resolve_cover_thumbnail first let resolve_thumbnail choose a variant, then ask readable_picture
 * about that choice.
 */
#include "commands/library/cover_command.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "core/audio_analyser/audio_analyser.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/library/blurred_cover.hpp"
#include "helper/library/cover_access.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "platform/vips/load.hpp"

namespace kal::commands::library {
namespace fs = std::filesystem;
namespace lib = helper::library;
namespace shell = platform::shell;

namespace {

// Quotes an excerpt of the path that was asked for, not of the variant chosen from it.
std::string unreadable_cover_text(const std::string& path) {
  return "Image introuvable : " + platform::text::excerpt(path);
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> first_picture(const fs::path& path) {
  // Light: no data URLs, only the first picture; the folder cover when there is none.
  auto file = core::audio_analyser::AudioAnalyser::analyse_inner(path, true, true);
  if (!file) return fail(std::move(file.error()));
  auto& pictures = file->tags.attached_images;
  // An empty optional is a success without a picture, distinct from a failed analysis. A first
  // picture without bytes counts as none, even when others follow it.
  if (pictures.empty() || pictures.front().bytes.empty()) return std::optional<std::vector<std::uint8_t>>();
  return std::optional<std::vector<std::uint8_t>>(std::move(pictures.front().bytes));
}

Result<std::string> save_thumbnail(platform::shell::App&, const std::vector<std::uint8_t>& image_data) {
  if (auto ok = lib::check_picture(image_data); !ok) return fail(std::move(ok.error()));
  return lib::thumbnail_saver(lib::covers_dir(), image_data);
}

Result<std::optional<std::string>> save_thumbnail_from_file(platform::shell::App&, const std::string& path) {
  auto picture = first_picture(path);
  if (!picture)
    return fail(fmt::format("Analyse de {} : {}", platform::text::excerpt(path), picture.error()));
  // No picture at all answers null; only a picture that is there can be refused by the check
  // below.
  if (!*picture) return std::optional<std::string>();
  if (auto ok = lib::check_picture(**picture); !ok) return fail(std::move(ok.error()));
  auto stored = lib::thumbnail_saver(lib::covers_dir(), **picture);
  if (!stored) return fail(std::move(stored.error()));
  return std::optional<std::string>(std::move(*stored));
}

Result<std::string> read_cover_as_base64(const std::string& path) {
  // Without a variant the given path itself is tried. The access check must follow this choice,
  // since it has to judge the path that will be read.
  const std::string chosen = lib::resolve_thumbnail(path).value_or(path);
  const auto allowed = lib::readable_picture(chosen);
  if (!allowed) return fail(unreadable_cover_text(path));
  // Reads the path that readable_picture returned, not `chosen`, and the limit bounds the memory
  // used.
  auto bytes = helper::files::read_file_bounded(*allowed, lib::max_cover_file_bytes);
  if (!bytes) return fail(std::move(bytes.error()));
  // Replaced between the two reads: still a picture, or nothing.
  if (!platform::vips::sniff_bytes(*bytes)) return fail(unreadable_cover_text(path));
  // Looks for the start of the PNG signature. The size test comes first so that a shorter body is
  // not indexed past its end.
  const bool png = bytes->size() >= 4 && (*bytes)[0] == 0x89 && (*bytes)[1] == 0x50 && (*bytes)[2] == 0x4E &&
                   (*bytes)[3] == 0x47;
  return fmt::format("data:{};base64,{}", png ? "image/png" : "image/jpeg", lib::base64(*bytes));
}

Result<std::string> resolve_cover_thumbnail(const std::string& path) {
  auto resolved = lib::resolve_thumbnail(path);
  // A missing variant and a refused one give the same text. The order matters too: an empty
  // `resolved` must not be dereferenced.
  if (!resolved || !lib::readable_picture(*resolved))
    return fail(fmt::format("Impossible de générer la miniature pour: {}", platform::text::excerpt(path)));
  return std::move(*resolved);
}

Result<std::string> resolve_blurred_cover(const std::string& path, float saturation, float flou) {
  try {
    // A failure returned by blurred_cover passes through as it is; only an exception gets the
    // prefix below.
    return lib::blurred_cover(path, saturation, flou);
  } catch (const std::exception& e) {
    return fail(fmt::format("pochette floue : {}", e.what()));
  }
}

}  // namespace kal::commands::library
