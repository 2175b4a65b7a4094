#pragma once
// The routes of the media server and the state every handler is given.
// Handlers run on the blocking pool (platform/http/server.hpp).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dlna_server/config.hpp"
#include "core/dlna_server/content_directory/browse_cache.hpp"
#include "core/dlna_server/library/provider.hpp"
#include "core/network_player/interfaces.hpp"
#include "platform/http/message.hpp"

namespace kal::core::dlna_server::router {

struct AppState {
  std::shared_ptr<const DlnaConfig> config;
  std::shared_ptr<LibraryProvider> library;
  network_player::Ipv4 local_ip = 0;
  std::shared_ptr<BrowseCache> browse_cache;  // none: every answer made afresh

  // "http://{host}" when the host (trimmed) is 1 to 255 bytes of ASCII
  // letters, digits, ".", ":", "-", "[", "]" and holds a ":", "http://{host}:{port}"
  // when it holds none, else "http://{local_ip}:{port}". No trailing "/".
  std::string base_url_for(std::optional<std::string_view> host) const;
};

// What POST "/control/{service}" runs: (state, service, request). Until one
// is installed the route answers 404.
using ControlHandler = std::function<platform::http::Response(const AppState&, std::string_view,
                                                              const platform::http::Request&)>;
void set_control_handler(ControlHandler handler);

// The answer of one request: GET "/description.xml", GET "/service/{name}",
// POST "/control/{service}", GET "/media/{id}", GET "/cover/{id}"; HEAD runs
// the GET route. Another path is 404 with an empty body, another method on
// a known path 405 with Allow "GET,HEAD" or "POST". A parameter is exactly
// one non-empty segment, percent-decoded.
platform::http::Response route(const AppState& state, const platform::http::Request& request);

}  // namespace kal::core::dlna_server::router
