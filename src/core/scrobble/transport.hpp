#pragma once
// What the two scrobbling clients share of the HTTP client: the limits and
// one send over the program-wide client.
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/curl/client.hpp"

namespace kal::core::scrobble {

inline constexpr std::chrono::milliseconds request_timeout{30'000};
inline constexpr std::chrono::milliseconds validate_timeout{15'000};
inline constexpr std::size_t answer_cap = std::size_t{2} << 20;

// `request` on the program-wide client; blocking. Never logs a header or a body.
std::expected<platform::curl::Response, platform::curl::TransferError> send(
    const platform::curl::Request& request, const platform::curl::ReadBody& read_body = {});

// `body` as JSON, or the parser's text.
std::expected<nlohmann::json, std::string> parse_json(std::string_view body);

}  // namespace kal::core::scrobble
