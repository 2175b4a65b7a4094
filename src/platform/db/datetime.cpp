/*
 * Turns nanosecond UTC time points into the text stored in the database and back. Formatting
 * splits the value into a day and a time of day; parsing walks the text from left to right, checks
 * the ranges, and applies the offset last. Neither direction keeps state between calls.
 */
#include "platform/db/datetime.hpp"

#include <fmt/core.h>

#include <charconv>

namespace kal::platform::db {
namespace {

using namespace std::chrono;

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view s, std::size_t pos, std::size_t width, int& out) {
  // Checked before the loop so that no index passes the end; `out` is written only on success.
  if (pos + width > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string format_timestamp(Timestamp t) {
  // floor rounds towards the past, so the time of day is never negative: 1 ns before 1970 gives
  // 1969-12-31 and 23:59:59.999999999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> tod{t - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  const long long ns = tod.subseconds().count();
  // The shortest of the three widths that loses nothing: 1,500,000 ns is no whole millisecond, so
  // it becomes ".001500".
  if (ns != 0) {
    if (ns % 1'000'000 == 0) {
      out += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      out += fmt::format(".{:06}", ns / 1'000);
    } else {
      out += fmt::format(".{:09}", ns);
    }
  }
  out += "+00:00";
  return out;
}

std::optional<Timestamp> parse_timestamp(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // The size test must precede s[4]: 16 characters, as in "2026-02-27T10:11", cover each fixed
  // index read up to the minutes.
  if (!digits(s, 0, 4, y) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi)) return std::nullopt;
  std::size_t pos = 16;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, sec)) return std::nullopt;
    pos += 3;
  }
  long long frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    // ".25" gives 2 * 100,000,000 + 5 * 10,000,000 ns. From the tenth digit on the scale is 0, so
    // further digits are read but dropped.
    long long scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      frac_ns += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int offset_min = 0;
  if (pos < s.size()) {
    const char c = s[pos];
    if (c == 'Z' || c == 'z') {
      ++pos;
    } else if (c == '+' || c == '-') {
      int oh = 0, om = 0;
      if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
      std::size_t p = pos + 3;
      if (p < s.size() && s[p] == ':') ++p;
      if (!digits(s, p, 2, om)) return std::nullopt;
      offset_min = (oh * 60 + om) * (c == '+' ? 1 : -1);
      pos = p + 2;
    } else {
      return std::nullopt;
    }
  }
  if (pos != s.size()) return std::nullopt;
  // Second 60 passes for a leap second and rolls over in the sum below: 23:59:60 becomes 00:00:00
  // of the next day.
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Nanoseconds since 1970 in 64 bits reach from 1677 to 2262.
  if (!ymd.ok() || y < 1678 || y > 2261) return std::nullopt;
  Timestamp t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{frac_ns};
  // Local time minus its offset is UTC: 10:00 at "+05:30" (330 minutes) gives 04:30.
  return t - minutes{offset_min};
}

}  // namespace kal::platform::db
