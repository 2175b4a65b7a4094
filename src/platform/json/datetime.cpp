#include "platform/json/datetime.hpp"

#include <cstdio>

namespace kal::platform::json {

std::string format_datetime(std::chrono::sys_time<std::chrono::nanoseconds> t) {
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
  out += 'Z';
  return out;
}

}  // namespace kal::platform::json
