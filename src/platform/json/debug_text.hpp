#pragma once
// A text as the error messages quote it: between double quotes, with quotes,
// backslashes and control characters escaped ("\n", "\u{1}"), at most 200
// characters of it ("…" when cut). No JSON header: any file may use it.
#include <string>
#include <string_view>

namespace kal::platform::json {

std::string debug_quoted(std::string_view text);

}  // namespace kal::platform::json
