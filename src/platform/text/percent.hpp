#pragma once
// Percent-encoding and decoding of URL text.
#include <string>
#include <string_view>

namespace kal::platform::text {

// "%XX" → the byte; a "%" not followed by two hex digits stays as it is, and
// "+" stays "+".
std::string percent_decode(std::string_view in);

// Every byte but the unreserved A–Z a–z 0–9 - . _ ~ as "%XX" (upper-case hex),
// for one query value or path segment.
std::string percent_encode(std::string_view text);

// One name or value of an application/x-www-form-urlencoded query: A–Z a–z
// 0–9 and "*-._" kept, a space as "+", every other byte "%XX" (upper-case hex).
std::string form_encode(std::string_view text);

}  // namespace kal::platform::text
