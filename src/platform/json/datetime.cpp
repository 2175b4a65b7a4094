/*
 * Formats a UTC time point into a stack buffer by filling fixed digit positions. write_datetime
 * does the work for all three public functions, which differ just in what they put around its
 * text: a suffix through format_with, or quotes and a Z written straight into the buffer, which
 * spares append_datetime a temporary string.
 */
#include "platform/json/datetime.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace kal::platform::json {
namespace {

// Writes `value` in `width` digits, zero-padded, ending before `end`.
void digits(char* end, long long value, int width) {
  // Fills from the last digit backwards, so 7 in width 2 gives 07. The value must not be negative,
  // and digits beyond the width are dropped.
  for (int i = 0; i < width; ++i, value /= 10) *--end = static_cast<char>('0' + value % 10);
}

// Writes the date and time, and a fraction when there is one, at `buffer`
// (room for 40 bytes); returns the length.
std::size_t write_datetime(char* buffer, std::chrono::sys_time<std::chrono::nanoseconds> t) {
  using namespace std::chrono;
  // Rounds towards the past, not towards zero, so the time of day is never negative: one
  // nanosecond before 1970 becomes 1969-12-31 and 23:59:59.999999999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> tod{t - day};
  const int y = static_cast<int>(ymd.year());
  int n = 0;
  if (y >= 0 && y <= 9999) {
    // The common case by hand: the same digits as the format below.
    std::memcpy(buffer, "0000-00-00T00:00:00", 19);
    // Each pointer is the position just past its field, so the separators of the template stay in
    // place.
    digits(buffer + 4, y, 4);
    digits(buffer + 7, static_cast<unsigned>(ymd.month()), 2);
    digits(buffer + 10, static_cast<unsigned>(ymd.day()), 2);
    digits(buffer + 13, tod.hours().count(), 2);
    digits(buffer + 16, tod.minutes().count(), 2);
    digits(buffer + 19, tod.seconds().count(), 2);
    n = 19;
  } else {
    n = std::snprintf(buffer, 30, "%04d-%02u-%02uT%02d:%02d:%02d", y, static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                      static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
  }
  const long long ns = tod.subseconds().count();
  if (ns != 0) {
    // 250,000,000 ns gives width 3 and .250; 1,500,000 ns isn't a whole number of milliseconds, so
    // it gives width 6, fraction 1500 and .001500.
    const int width = ns % 1'000'000 == 0 ? 3 : ns % 1'000 == 0 ? 6 : 9;
    const long long fraction = width == 3 ? ns / 1'000'000 : width == 6 ? ns / 1'000 : ns;
    buffer[n] = '.';
    digits(buffer + n + 1 + width, fraction, width);
    n += 1 + width;
  }
  return static_cast<std::size_t>(n);
}

std::string format_with(std::chrono::sys_time<std::chrono::nanoseconds> t, std::string_view offset) {
  char buffer[48];
  const std::size_t n = write_datetime(buffer, t);
  std::string out;
  out.reserve(n + offset.size());
  out.append(buffer, n);
  out += offset;
  return out;
}

}  // namespace

std::string format_datetime(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  return format_with(t, "Z");
}

std::string format_datetime_offset(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  return format_with(t, "+00:00");
}

void append_datetime(std::string& out, std::chrono::sys_time<std::chrono::nanoseconds> t) {
  char buffer[48];
  buffer[0] = '"';
  std::size_t n = 1 + write_datetime(buffer + 1, t);
  buffer[n++] = 'Z';
  buffer[n++] = '"';
  out.append(buffer, n);
}

}  // namespace kal::platform::json
