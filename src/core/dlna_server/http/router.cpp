/*
 * Maps a request's path and method to its handler and works out the base address that links in
 * answers use. The target is split into segments once, and each route tests these before it looks
 * at the method, so a known path with a wrong method gets 405 and an unknown path 404. Control
 * requests go to a handler installed at run time, the one piece of shared state, guarded by a
 * mutex.
 */
#include "core/dlna_server/http/router.hpp"

#include <fmt/core.h>

#include <mutex>
#include <vector>

#include "core/dlna_server/http/description.hpp"
#include "core/dlna_server/http/media.hpp"
#include "platform/http/url.hpp"

namespace kal::core::dlna_server::router {
namespace {

namespace http = platform::http;

std::mutex control_mutex;
ControlHandler control_handler;

// Length of a white-space code point (UTF-8) at the start of `s`, or 0.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // UTF-8 forms of the single wide spaces, U+0085 to U+3000; the run U+2000 to U+200A is tested by
  // range below.
  static constexpr std::string_view wide[] = {"\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\xa8",
                                              "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (const auto w : wide)
    if (s.starts_with(w)) return w.size();
  if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8a)
    return 3;  // U+2000..U+200A
  return 0;
}

std::string_view trim_unicode(std::string_view s) {
  while (const auto n = space_at(s)) s.remove_prefix(n);
  // UTF-8 cannot be matched from its end, so each pass tries the last 1, 2 and 3 bytes as one
  // whole space. For "a\xc2\xa0", length 1 sees only "\xa0" and fails, length 2 matches and is
  // cut. The loop ends after a pass that cuts nothing.
  bool cut = true;
  while (cut && !s.empty()) {
    cut = false;
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (space_at(s.substr(s.size() - len)) == len) {
        s.remove_suffix(len);
        cut = true;
        break;
      }
    }
  }
  return s;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
         c == '-' || c == '[' || c == ']';
}

http::Response not_allowed(std::string_view allow) {
  http::Response r = http::empty_response(405);
  r.fields.emplace_back("Allow", std::string(allow));
  return r;
}

}  // namespace

std::string AppState::base_url_for(std::optional<std::string_view> host) const {
  if (host) {
    const auto h = trim_unicode(*host);
    if (!h.empty() && h.size() <= 255 && std::all_of(h.begin(), h.end(), host_char)) {
      if (h.find(':') != std::string_view::npos) return fmt::format("http://{}", h);
      return fmt::format("http://{}:{}", h, config->port);
    }
  }
  return fmt::format("http://{}:{}", network_player::ipv4_text(local_ip), config->port);
}

void set_control_handler(ControlHandler handler) {
  std::lock_guard lock(control_mutex);
  control_handler = std::move(handler);
}

http::Response route(const AppState& state, const http::Request& request) {
  const auto segments = http::target_segments(request.target);
  if (!segments) return http::empty_response(400);
  const std::vector<std::string>& s = *segments;
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  const auto param = [&](std::string_view first) { return s.size() == 2 && s[0] == first && !s[1].empty(); };
  if (s.size() == 1 && s[0] == "description.xml")
    return get ? device_description(state) : not_allowed("GET,HEAD");
  if (param("service")) return get ? service_description(s[1]) : not_allowed("GET,HEAD");
  if (param("control")) {
    if (!post) return not_allowed("POST");
    ControlHandler handler;
    {
      // The handler is copied under the lock and run after its release, so a long Browse blocks
      // neither other requests nor set_control_handler.
      std::lock_guard lock(control_mutex);
      handler = control_handler;
    }
    return handler ? handler(state, s[1], request) : http::empty_response(404);
  }
  if (param("media")) return get ? stream_media(state, s[1], request) : not_allowed("GET,HEAD");
  if (param("cover")) return get ? stream_cover(state, s[1], request) : not_allowed("GET,HEAD");
  return http::empty_response(404);
}

}  // namespace kal::core::dlna_server::router
