#pragma once
// The statements of radio playback on radio_stations and radio_titles.
// Stateless; blocking; one statement per operation on any executor. Errors
// are the database layer's.
#include <cstdint>
#include <string_view>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::radio {

struct RadioRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // last_played_at of saved station `id` becomes now; no row is no failure.
  static DbResult<void> touch_played(platform::db::Executor ex, std::int64_t id);
  // One heard title of the profile's history.
  static DbResult<void> add_title(platform::db::Executor ex, std::int64_t profile, std::string_view station,
                                  std::string_view stream_url, std::string_view title);
  // Keeps the `keep` newest titles of the profile.
  static DbResult<void> trim_titles(platform::db::Executor ex, std::int64_t profile, std::int64_t keep);
};

}  // namespace kal::repository::radio
