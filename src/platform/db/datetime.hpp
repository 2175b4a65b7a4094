#pragma once
// Date-times as the database stores them.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kal::platform::db {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

// RFC 3339 in UTC with the offset "+00:00" and a fraction of 3, 6 or 9
// digits as the value needs (none for whole seconds): the form bound to
// statements.
std::string format_timestamp(Timestamp t);

// Reads SQLite's CURRENT_TIMESTAMP form ("2026-02-27 10:11:12") or RFC 3339
// ("T" or a blank between date and time, an optional fraction, "Z" or an
// offset; no offset means UTC). Nothing when the text is not a date-time
// or its year is outside 1678 to 2261 (what the nanoseconds can hold).
std::optional<Timestamp> parse_timestamp(std::string_view text);

}  // namespace kal::platform::db
