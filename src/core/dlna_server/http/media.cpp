/*
 * Serves track files and cover pictures from disk for the router. A request id is checked first,
 * then turned into a path by the library, and the path is opened and tested before
 * http::serve_file gets the descriptor. Both kinds end in the same opening step, but tracks must
 * first pass the extension and library folder checks. The tests on type and size run on the open
 * descriptor, so they hold for the very file that is sent.
 */
#include "core/dlna_server/http/media.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dlna_server/net.hpp"
#include "helper/dlna/content_features.hpp"
#include "helper/files/walk.hpp"
#include "platform/http/file_responder.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/asset_scope.hpp"

namespace kal::core::dlna_server::router {
namespace {

namespace http = platform::http;
namespace fs = std::filesystem;

// A canonical path opened read-only, not through a link, as a regular file.
std::optional<http::UniqueFd> open_regular(const fs::path& canonical,
                                           std::optional<std::uint64_t> max_bytes) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the file type is known only after fstat.
  // O_NOFOLLOW refuses a link in the last path component only.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  http::UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A file of exactly max_bytes passes.
  if (max_bytes && static_cast<std::uint64_t>(st.st_size) > *max_bytes) return std::nullopt;
  // Nonblocking mode was wanted for the open alone, so it is cleared before the descriptor is
  // handed on.
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::nullopt;
  return file;
}

// Looks only behind the last slash, so "/a.b/song" has no extension. A leading dot does not count
// either: "/a/.flac" gives "", while "/a/x.y.flac" gives "flac".
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

void add_dlna_headers(http::Response& response) {
  response.set("transferMode.dlna.org", "Streaming");
  response.set("contentFeatures.dlna.org", std::string(helper::dlna::content_features));
}

// Keeps control bytes and non-ASCII out of the log line.
std::string visible_or_none(std::optional<std::string_view> value) {
  if (!value) return "none";
  for (const unsigned char c : *value)
    if (c < 0x20 || c >= 0x7f) return "none";
  return std::string(*value);
}

}  // namespace

std::optional<http::UniqueFd> open_library_track(std::string_view stored,
                                                 std::optional<std::uint64_t> max_bytes) {
  if (stored.empty() || stored.front() != '/' || stored.find('\0') != std::string_view::npos)
    return std::nullopt;
  if (!helper::files::has_audio_extension(stored)) return std::nullopt;
  const auto roots = platform::shell::library_roots();
  const auto canonical = platform::shell::scoped_file(stored, *roots);
  // The extension is tested again because a link named "a.mp3" may resolve to a file of another
  // type.
  if (!canonical || !helper::files::has_audio_extension(canonical->filename().string())) return std::nullopt;
  return open_regular(*canonical, max_bytes);
}

http::Response stream_media(const AppState& state, std::string_view id, const http::Request& request) {
  if (!valid_id(id)) return http::text_response(404, "Track not found");
  auto path = state.library->track_path(id);
  // The outer failure is a library error and is logged; an empty inner value is just an unknown
  // id. The client sees the same 404 for both.
  if (!path) {
    log::warn("stream_media : track_path({}) failed : {}", id, path.error().display());
    return http::text_response(404, fmt::format("Track {} not found", id));
  }
  if (!*path) return http::text_response(404, fmt::format("Track {} not found", id));
  const std::string& stored = **path;
  if (log::enabled(log::Level::Debug)) {
    struct stat st {};
    const std::uint64_t size = ::stat(stored.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    log::debug("Streaming track id={} ({} bytes, range={})", id, size,
               visible_or_none(request.header("Range")));
  }
  http::Response response;
  if (auto file = open_library_track(stored))
    response = http::serve_file(request, std::move(*file), guess_mime_from_extension(extension_of(stored)));
  else
    response = http::empty_response(404);  // a refused file answers as a missing one
  // Must follow both branches, as each assigns a whole new response; the 404 of a refused file
  // therefore carries these headers too.
  add_dlna_headers(response);
  return response;
}

http::Response stream_cover(const AppState& state, std::string_view id, const http::Request& request) {
  // Splits at the first colon: "album:12" gives the word "album" and the owner "12".
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return http::text_response(400, "expected <kind>:<id>");
  const auto word = id.substr(0, colon);
  const auto owner = id.substr(colon + 1);
  CoverKind kind;
  if (word == "album")
    kind = CoverKind::Album;
  else if (word == "artist")
    kind = CoverKind::Artist;
  else if (word == "track")
    kind = CoverKind::Track;
  else
    return http::text_response(400, "expected <kind>:<id>");
  if (!valid_id(owner)) return http::text_response(404, "cover not found");
  auto path = state.library->cover_path(kind, owner);
  if (!path) return http::text_response(404, "cover not found");
  auto file = open_regular(fs::path(*path), std::nullopt);
  if (!file) return http::text_response(404, "cover not found");
  return http::serve_file(request, std::move(*file), http::content_type_for(*path));
}

}  // namespace kal::core::dlna_server::router
