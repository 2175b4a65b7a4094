#include "platform/json/datetime.hpp"

#include <cstdio>
#include <string_view>

namespace kal::platform::json {
namespace {

std::string format_with(std::chrono::sys_time<std::chrono::nanoseconds> t, std::string_view offset) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> tod{t - day};
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                        static_cast<int>(tod.seconds().count()));
  std::string out(buffer, static_cast<std::size_t>(n));
  const long long ns = tod.subseconds().count();
  if (ns != 0) {
    if (ns % 1'000'000 == 0)
      n = std::snprintf(buffer, sizeof buffer, ".%03lld", ns / 1'000'000);
    else if (ns % 1'000 == 0)
      n = std::snprintf(buffer, sizeof buffer, ".%06lld", ns / 1'000);
    else
      n = std::snprintf(buffer, sizeof buffer, ".%09lld", ns);
    out.append(buffer, static_cast<std::size_t>(n));
  }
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

}  // namespace kal::platform::json
