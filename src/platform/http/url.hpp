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

}  // namespace kal::platform::http
