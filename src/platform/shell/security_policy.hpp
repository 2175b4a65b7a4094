#pragma once
// The page's content security policy: the configured directives, completed per
// HTML response with script and style sources.
#include <span>
#include <string>
#include <string_view>

namespace kal::platform::shell {

// Scheme that serves the embedded files, and its one origin.
inline constexpr std::string_view app_scheme = "kalvestra";
inline constexpr std::string_view app_origin = "kalvestra://localhost";
// Scheme through which the page loads local files inside the allowed scope.
inline constexpr std::string_view asset_scheme = "asset";

struct Directive {
  std::string_view name;
  std::span<const std::string_view> sources;
};

// default-src, connect-src and img-src, in this order.
std::span<const Directive> configured_policy();

// The configured directives as one header value, "name src src; name …".
std::string base_policy();

// The header of one HTML response: the configured directives, then script-src
// (default-src sources, every script-file hash, the page's inline hashes, the
// nonce), style-src (default-src sources, the nonce), style-src-attr
// 'unsafe-inline' (the UI writes static style attributes) and frame-src 'none'.
std::string page_policy(std::span<const std::string_view> script_hashes,
                        std::span<const std::string_view> inline_hashes, std::string_view nonce);

}  // namespace kal::platform::shell
