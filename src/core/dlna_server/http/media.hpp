#pragma once
// Tracks and covers over HTTP, with byte ranges and conditional requests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/dlna_server/http/router.hpp"
#include "platform/http/message.hpp"

namespace kal::core::dlna_server::router {

// The stored path of a track, opened when it may be served: absolute (no
// "remote://"), an audio extension, its canonical form a regular file below
// one of the library folders, opened without following a link put in its
// place since, at most `max_bytes` long when given. Blocking.
std::optional<platform::http::UniqueFd> open_library_track(
    std::string_view stored, std::optional<std::uint64_t> max_bytes = std::nullopt);

// GET "/media/{id}": the track's file with its announced MIME type and the two
// DLNA headers; 404 "Track {} not found" for an unknown id.
platform::http::Response stream_media(const AppState& state, std::string_view id,
                                      const platform::http::Request& request);

// GET "/cover/{kind}:{id}": the owner's cover picture; 400 "expected
// <kind>:<id>" for another kind, 404 "cover not found" when it has none.
platform::http::Response stream_cover(const AppState& state, std::string_view id,
                                      const platform::http::Request& request);

}  // namespace kal::core::dlna_server::router
