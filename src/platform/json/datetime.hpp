#pragma once
// Date-times in JSON: RFC 3339 in UTC with the suffix "Z" and a fraction of
// 3, 6 or 9 digits only when the value has one ("2026-05-01T12:34:56Z",
// "2026-05-01T12:34:56.250Z").
#include <chrono>
#include <string>

namespace kal::platform::json {

std::string format_datetime(std::chrono::sys_time<std::chrono::nanoseconds> t);

// The same with the offset "+00:00" in place of "Z".
std::string format_datetime_offset(std::chrono::sys_time<std::chrono::nanoseconds> t);

// format_datetime's text quoted as a JSON string, appended to `out`.
void append_datetime(std::string& out, std::chrono::sys_time<std::chrono::nanoseconds> t);

}  // namespace kal::platform::json
