/*
 * Publishes the covers folder over HTTP on the loopback address and turns cover file paths into
 * URLs there. One mutex-guarded slot holds the running server with its base URL and folder:
 * starting fills it, stopping empties it, and URL building copies from it. Binding, stopping and
 * path lookups happen outside that lock. The URL builder and the request handler mirror each
 * other: one encodes the segments below the folder, the other appends them to it again, and both
 * apply the same segment test.
 */
#include "core/media_controls/cover_server.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "helper/library/thumbnail_helper.hpp"
#include "platform/http/file_responder.hpp"
#include "platform/http/server.hpp"
#include "platform/http/url.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/asset_scope.hpp"

namespace kal::core::media_controls {
namespace fs = std::filesystem;
namespace http = platform::http;

namespace http_slot {
Slot<CoverHttp> HTTP;
}

namespace {

// A segment must name exactly one level. ".." would climb, and a segment that begins with "/"
// would make the path's "/=" discard the folder before it. A NUL would cut the name short in a C
// file call.
bool plain_segment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// What is left of `path` after `root`, component by component; none when
// `path` is not below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  // An empty root has no components to compare, so without this test any path would count as below
  // it.
  if (root.empty()) return std::nullopt;
  // The walk is purely textual: "/d/covers/a/1.jpg" against "/d/covers" leaves "a/1.jpg", while
  // "/d/covers2/1.jpg" fails at "covers2". Links and ".." stay unresolved, so callers must still
  // check the remainder.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing "/"
    if (p == path.end() || *p != *r) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

http::Response not_found() { return http::text_response(404, "Not Found"); }

}  // namespace

http::Response serve_cover(const fs::path& covers_dir, const http::Request& request) {
  if (request.method != "GET" && request.method != "HEAD") return http::method_not_allowed();
  auto segments = http::target_segments(request.target);
  if (!segments) return http::text_response(400, "Bad Request");
  if (segments->empty() || (*segments)[0] != "cover") return not_found();
  fs::path path = covers_dir;
  for (std::size_t i = 1; i < segments->size(); ++i) {
    const std::string& s = (*segments)[i];
    if (s.empty()) continue;  // "//" or a trailing "/"
    if (!plain_segment(s)) return not_found();
    path /= s;
  }
  const fs::path folders[] = {covers_dir};
  const auto roots = platform::shell::canonical_roots(folders);
  // This lookup only decides whether to switch to the folder's index.html. The resulting path goes
  // through open_asset with the same roots, since index.html may itself be a link.
  if (auto entry = platform::shell::contained_existing(path.string(), roots)) {
    std::error_code ec;
    if (fs::is_directory(*entry, ec)) path = *entry / "index.html";
  }
  auto file = platform::shell::open_asset(path.string(), roots);
  if (!file) {
    if (file.error() == platform::shell::AssetRefusal::too_large) return http::text_response(413, "Content Too Large");
    return not_found();  // a missing file and a forbidden one alike
  }
  const std::string name = file->path().filename().string();
  // release() hands the descriptor over to UniqueFd, which then owns it. The content type follows
  // the name of the opened file, so a folder request gets the type of index.html.
  return http::serve_file(request, http::UniqueFd(file->release()), http::content_type_for(name));
}

Result<void> start_cover_http_server() {
  {
    // The lock is dropped before the server starts, so two callers can both get past this test.
    // The exchange below settles that case: the later one stays in the slot.
    std::lock_guard lock(http_slot::HTTP.mutex);
    if (http_slot::HTTP.value) return {};
  }
  const fs::path covers = helper::library::covers_dir();
  if (!covers.is_absolute()) return fail(fmt::format("resolve covers dir: {}", "no data directory"));
  std::error_code ec;
  fs::create_directories(covers, ec);
  if (ec) return fail(fmt::format("create covers dir: {}", ec.message()));
  http::Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.check_host = true;
  // The handler keeps its own copy of the folder because it runs after this function has returned.
  auto server = http::Server::start(options, [covers](const http::Request& request) {
    return serve_cover(covers, request);
  });
  if (!server) return fail(std::move(server.error()));
  const auto port = (*server)->port();
  CoverHttp running{fmt::format("http://127.0.0.1:{}/cover", port), covers, std::move(*server)};
  std::optional<CoverHttp> replaced;
  {
    std::lock_guard lock(http_slot::HTTP.mutex);
    replaced = std::exchange(http_slot::HTTP.value, std::move(running));
  }
  replaced.reset();  // stops a server that was put there meanwhile
  log::info("🌐 SMTC cover server : http://127.0.0.1:{}/cover", port);
  return {};
}

void stop_cover_http_server() {
  std::optional<CoverHttp> taken;
  {
    std::lock_guard lock(http_slot::HTTP.mutex);
    // Exchanging with nullopt empties the slot; merely moving the value out would leave the
    // optional engaged and look like a running server.
    taken = std::exchange(http_slot::HTTP.value, std::nullopt);
  }
  if (!taken) return;
  taken->stop_signal->stop();
  log::debug("smtc cover http: serveur arrêté");
}

std::optional<std::string> cover_url_for_path(std::string_view path) {
  std::string base;
  fs::path covers;
  {
    std::lock_guard lock(http_slot::HTTP.mutex);
    if (!http_slot::HTTP.value) return std::nullopt;
    base = http_slot::HTTP.value->base_url;
    covers = http_slot::HTTP.value->covers_dir;
  }
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path file{std::string(path)};
  auto rest = below(file, covers);
  // The caller may hold a path with links resolved while the slot keeps the folder as configured,
  // so a failed match is tried again against the canonical folder.
  if (!rest) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(covers, ec);
    if (!ec) rest = below(file, canonical);
  }
  if (!rest || rest->empty()) return std::nullopt;
  std::string url = std::move(base);
  for (const auto& part : *rest) {
    const std::string s = part.string();
    // The textual match lets "covers/../x" through as "../x"; it is refused here.
    if (!plain_segment(s)) return std::nullopt;
    url += '/';
    url += http::encode_segment(s);
  }
  return url;
}

}  // namespace kal::core::media_controls
