#pragma once
// URL text helpers of the shell's schemes.
#include <string>
#include <string_view>

namespace kal::platform::shell {

// "%XX" → the byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in);

// Valid UTF-8 kept; each maximal invalid subpart becomes U+FFFD.
std::string utf8_lossy(std::string_view in);

}  // namespace kal::platform::shell
