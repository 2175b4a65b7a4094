#pragma once
// The one file answer of the program's HTTP servers: GET and HEAD of an open
// file, its type from the extension, one byte range. Pure: the caller has
// found and opened the file (and checked it may be served).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace kal::platform::http {

enum class RangeKind {
  whole,          // no Range, or one the server ignores (malformed, several ranges)
  part,           // bytes first..last, both inside the file
  unsatisfiable,  // starts at or past the end, or an empty suffix
};

struct ByteRange {
  RangeKind kind = RangeKind::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// A Range field ("bytes=0-99", "bytes=100-", "bytes=-50") against a file of
// `size` bytes; an end past the file is cut to its last byte.
ByteRange parse_range(std::string_view field, std::uint64_t size);

// The media type of a file name by its extension (case-insensitive);
// "application/octet-stream" for any other.
std::string_view content_type_for(std::string_view name);

// 405 with "Allow: GET, HEAD".
Response method_not_allowed();

// The answer for `file` of `size` bytes: 200 with the whole file, 206 with
// Content-Range for one satisfiable range, 416 with "bytes */size" for an
// unsatisfiable one; HEAD gives the same head without a body. Another method
// gets method_not_allowed(). `file` is closed when not needed.
Response respond_file(const Request& request, UniqueFd file, std::uint64_t size, std::string_view content_type);

}  // namespace kal::platform::http
