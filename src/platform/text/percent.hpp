#pragma once
// Percent-decoding of URL text.
#include <string>
#include <string_view>

namespace kal::platform::text {

// "%XX" → the byte; a "%" not followed by two hex digits stays as it is, and
// "+" stays "+".
std::string percent_decode(std::string_view in);

}  // namespace kal::platform::text
