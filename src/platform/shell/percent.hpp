#pragma once
// URL text helpers of the shell's schemes.
#include <string>
#include <string_view>

namespace kal::platform::shell {

// Valid UTF-8 kept; each maximal invalid subpart becomes U+FFFD.
std::string utf8_lossy(std::string_view in);

}  // namespace kal::platform::shell
