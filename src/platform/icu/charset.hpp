#pragma once
// Text in a declared character set, as UTF-8.
#include <string>
#include <string_view>

namespace kal::platform::icu {

// `bytes` decoded from `charset` (an IANA or ICU name, case ignored) into
// UTF-8, bytes it cannot decode as U+FFFD. No charset, UTF-8 or a name ICU
// does not know reads the bytes as UTF-8, ill-formed ones as U+FFFD.
std::string decode_charset(std::string_view bytes, std::string_view charset);

// The charset parameter of a Content-Type value ("text/html; charset=..."),
// its quotes removed; empty when there is none.
std::string content_type_charset(std::string_view content_type);

}  // namespace kal::platform::icu
