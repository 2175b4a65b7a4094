#pragma once
// URL pieces the HTTP servers build and read (Boost.URL in url.cpp only).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::platform::http {

// One path segment percent-encoded: every byte but the RFC 3986 pchar set
// (unreserved, sub-delims, ":" and "@") as "%XX", so "/", "?", "#", "%",
// blanks and bytes that are not ASCII survive a round trip.
std::string encode_segment(std::string_view raw);

// The path segments of an origin-form request target ("/a/b%20c?q"), each
// percent-decoded to raw bytes, the query left out. None for another form
// ("*", an absolute URL) or a target that does not parse.
std::optional<std::vector<std::string>> target_segments(std::string_view target);

// `reference` resolved against the absolute `base` (RFC 3986, section 5).
// An absolute reference, or one of the two that does not parse, comes back
// as written.
std::string resolve(std::string_view base, std::string_view reference);

// `reference` resolved against the absolute `base`, absolute references
// included, serialised with the scheme and a name host in lower case and
// "/" for the empty path of an http(s) address. An unparsable base or
// reference comes back as written.
std::string join(std::string_view base, std::string_view reference);

// The host of an absolute address in lower case, without port or user;
// none when it does not parse or has no host.
std::optional<std::string> host(std::string_view address);

}  // namespace kal::platform::http
