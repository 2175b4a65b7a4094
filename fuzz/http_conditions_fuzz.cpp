// The file answer's field parsing: Range against several sizes, the
// conditional fields and If-Range against a real 1,000-byte file, HTTP
// dates, and the Host rule. Input: the field values, one per line, in the
// order Range, If-Range, If-Match, If-None-Match, If-Modified-Since,
// If-Unmodified-Since, Host.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/file_responder.hpp"
#include "platform/http/request_parser.hpp"

namespace http = kal::platform::http;

namespace {

// The 1,000-byte file lives in memory and is made once, on the first call; later calls get the
// same descriptor. It must stay open for the whole run, so a caller hands out a duplicate, never
// this one.
int thousand_bytes() {
  static const int fd = [] {
    const int f = ::memfd_create("kal-fuzz", MFD_CLOEXEC);
    const std::string bytes(1000, 'x');
    if (f < 0 || ::write(f, bytes.data(), bytes.size()) != 1000) __builtin_trap();
    return f;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::array<std::string_view, 7> values{};
  // Input with fewer than seven lines leaves the remaining values empty; text after a seventh
  // newline is dropped.
  for (auto& v : values) {
    const auto nl = rest.find('\n');
    v = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  // The sizes cover an empty file, a single byte, the size served below and the largest 64-bit
  // value. A part must be ordered and, unless the size is 0, end before it: for 1,000 bytes the
  // last position is at most 999.
  for (const std::uint64_t file_size : {0ull, 1ull, 1000ull, ~0ull}) {
    const auto range = http::parse_range(values[0], file_size);
    if (range.kind == http::RangeKind::part &&
        (range.first > range.last || (file_size > 0 && range.last >= file_size)))
      __builtin_trap();
  }
  // Each value is tried as a date, not just the two date fields. The round trip compares the
  // instants rather than the texts, so a date may be written back in another spelling.
  for (const auto v : values)
    if (const auto when = http::parse_http_date(v))
      if (const auto text = http::format_http_date(*when); text && http::parse_http_date(*text) != when)
        __builtin_trap();
  (void)http::is_literal_host(values[6]);

  static constexpr const char* names[] = {
      "Range", "If-Range", "If-Match", "If-None-Match", "If-Modified-Since", "If-Unmodified-Since", "Host"};
  http::Request request{"GET", "/x"};
  // An empty line means the field is absent, not present with an empty value. Names and values are
  // paired by index, so both must keep the same order.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!values[i].empty()) request.headers.emplace_back(names[i], std::string(values[i]));
  const auto response = http::serve_file(request, http::UniqueFd(::dup(thousand_bytes())), "audio/flac");
  switch (response.status) {
    case 200:
      if (!response.file || response.file->offset != 0 || response.file->length != 1000) __builtin_trap();
      break;
    // A part may reach the end of the file but not pass it: offset 999 with length 1 gives 1,000
    // and passes.
    case 206:
      if (!response.file || response.file->offset + response.file->length > 1000 ||
          response.file->length == 0)
        __builtin_trap();
      break;
    case 304:
    case 412:
    case 416:
      if (response.file) __builtin_trap();
      break;
    default:
      __builtin_trap();
  }
  return 0;
}
