/*
 * Builds the Content-Security-Policy value from fixed source lists. base_policy joins the
 * configured directives, and page_policy adds the script and style directives with the hashes and
 * nonce of one response.
 */
#include "platform/shell/security_policy.hpp"

#include <array>

namespace kal::platform::shell {
namespace {

constexpr std::array<std::string_view, 5> default_sources{
    "'self'", "http://localhost", "https://localhost", "ipc:", "kalvestra:",
};
constexpr std::array<std::string_view, 7> connect_sources{
    "'self'",
    "ipc:",
    "kalvestra:",
    "http://ipc.localhost",
    "https://ipc.localhost",
    "http://localhost",
    "https://localhost",
};
constexpr std::array<std::string_view, 11> img_sources{
    "'self'",
    "asset:",
    "http://asset.localhost",
    "https://asset.localhost",
    "blob:",
    "data:",
    "https://*.mzstatic.com",  // podcast directory artwork
    "https://*.dzcdn.net",     // catalogue covers and portraits
    "https://coverartarchive.org",
    "https://archive.org",
    "https://*.archive.org",
};
constexpr std::array<Directive, 3> directives{{
    {"default-src", default_sources},
    {"connect-src", connect_sources},
    {"img-src", img_sources},
}};

// Leaves the directive open at its end, so a caller can add sources to it: "img-src 'self'" plus "
// blob:". The separator is written only before the next directive.
void append_directive(std::string& out, std::string_view name, std::span<const std::string_view> sources) {
  if (!out.empty()) out += "; ";
  out += name;
  for (auto s : sources) {
    out += ' ';
    out += s;
  }
}

}  // namespace

std::span<const Directive> configured_policy() {
  return directives;
}

std::string base_policy() {
  std::string out;
  for (const auto& d : directives) append_directive(out, d.name, d.sources);
  return out;
}

std::string page_policy(std::span<const std::string_view> script_hashes,
                        std::span<const std::string_view> inline_hashes, std::string_view nonce) {
  std::string out = base_policy();
  const std::string nonce_source = "'nonce-" + std::string(nonce) + "'";

  // A script-src replaces default-src instead of adding to it, hence the repeated sources. Hashes
  // go in as they are, so each must bring its own single quotes.
  append_directive(out, "script-src", default_sources);
  for (auto h : script_hashes) (out += ' ') += h;
  for (auto h : inline_hashes) (out += ' ') += h;
  (out += ' ') += nonce_source;

  append_directive(out, "style-src", default_sources);
  (out += ' ') += nonce_source;

  // A nonce in style-src does not cover style attributes, so they need this directive of their
  // own.
  out += "; style-src-attr 'unsafe-inline'; frame-src 'none'";
  return out;
}

}  // namespace kal::platform::shell
