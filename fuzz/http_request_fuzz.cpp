// One request's bytes through the servers' request rules, then the pieces a
// handler routes with: the target's segments and the Range field.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/file_responder.hpp"
#include "platform/http/request_parser.hpp"
#include "platform/http/url.hpp"

namespace http = kal::platform::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  http::RequestLimits limits;
  // Low limits let short inputs reach the paths for oversized headers and bodies.
  limits.header_limit = 4096;
  limits.body_limit = 4096;
  // The same bytes are parsed with the flag off and on, and both verdicts must keep the same
  // rules.
  for (const bool done : {false, true}) {
    const auto verdict = http::parse_request(bytes, limits, done);
    if (verdict.used > bytes.size()) __builtin_trap();
    if (verdict.kind == http::Verdict::Kind::refused && verdict.status < 400) __builtin_trap();
    if (verdict.kind != http::Verdict::Kind::request) continue;
    if (auto segments = http::target_segments(verdict.request.target))
      for (const auto& segment : *segments) (void)http::encode_segment(segment);
    for (const std::uint64_t file_size : {0ull, 1ull, 1000ull, ~0ull}) {
      const auto range = http::parse_range(verdict.request.range, file_size);
      // Size 0 has no exception here: no last position lies below 0, so a part answered for an
      // empty file traps.
      if (range.kind == http::RangeKind::part && (range.first > range.last || range.last >= file_size))
        __builtin_trap();
    }
    (void)http::content_type_for(verdict.request.target);
  }
  // The expected host is set only after the loop, so the runs above go without one. This result is
  // dropped; only a crash counts.
  limits.expected_host = "127.0.0.1:80";
  (void)http::parse_request(bytes, limits, true);
  return 0;
}
