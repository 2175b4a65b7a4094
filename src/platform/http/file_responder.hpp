#pragma once
// The one file answer of the program's HTTP servers (serve_file): GET and
// HEAD of one file, its type from the extension, a single byte range,
// entity tags and dates, conditional requests (If-Match, If-Unmodified-Since,
// If-None-Match, If-Modified-Since, If-Range). The caller has found the file
// and checked that it may be served.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace kal::platform::http {

enum class RangeKind {
  none,           // no Range, another unit than "bytes", or not all visible ASCII: the whole file
  part,           // bytes first..last, both inside the file
  multipart,      // several well-formed ranges: refused
  malformed,      // "bytes=" then something the grammar refuses
  unsatisfiable,  // well-formed, but not inside the file
};

struct ByteRange {
  RangeKind kind = RangeKind::none;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// A Range field against a file of `size` bytes. The grammar: "bytes=" then
// comma-separated pieces first-last, first- or -suffix; digits only, no
// leading zero, within 64 bits; no blank right after "=", at most one blank in
// a piece and none at its end. An end past the file is cut to its last byte.
ByteRange parse_range(std::string_view field, std::uint64_t size);

// The media type of a file name by its extension (case-insensitive);
// "application/octet-stream" for any other.
std::string_view content_type_for(std::string_view name);

// An HTTP date (IMF-fixdate; the obsolete RFC 850 and asctime forms are read
// too); none when it does not parse.
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);
// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"); none outside 1970..9999.
std::optional<std::string> format_http_date(std::chrono::sys_seconds time);

// The strong entity tag of a file: "\"{seconds:x}.{nanoseconds:08x}-{size:x}\"";
// none before 1970.
std::optional<std::string> entity_tag(std::int64_t seconds, std::int64_t nanoseconds, std::uint64_t size);

// 405 with Allow "GET,HEAD" and an empty body.
Response method_not_allowed();

// The answer for an open regular `file` (its size and times read with fstat):
// 200 with the whole file, 206 with Content-Range for one satisfiable range,
// 416 with "bytes */size" for another (the body "Cannot serve multipart range
// requests" for several ranges), 304 and 412 for the conditions; HEAD the
// same head without a body; another method method_not_allowed(). Every 200
// and 206 carries Accept-Ranges "bytes", Last-Modified and ETag. A file that
// is not a regular file is 404, a failing fstat 500. Blocking (fstat).
Response serve_file(const Request& request, UniqueFd file, std::string_view content_type);

// The same for a path, opened read-only without following a final symbolic
// link, its type from its name: a missing file, one that may not be read, a
// path through a non-folder or an invalid name is 404, any other failure 500,
// both with an empty body. Blocking.
Response serve_file(const Request& request, const std::string& path);

}  // namespace kal::platform::http
