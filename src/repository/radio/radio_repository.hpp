#pragma once
// The statements of the radio on radio_stations, radio_recent and
// radio_titles. Stateless; blocking; one statement per operation on any
// executor, except the transactions of reorder and clear_history (on the
// pool). Rows are read by column name. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "entity/radio/radio.hpp"

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/db/pool.hpp"

namespace kal::repository::radio {

struct RadioRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  static DbResult<std::optional<entity::radio::RadioView>> find_one(platform::db::Executor ex, std::int64_t id);
  // In list order: position, then created_at, then id.
  static DbResult<std::vector<entity::radio::RadioView>> find_by_profile(platform::db::Executor ex,
                                                                          std::int64_t profile);
  // The id of the profile's station with this exact stream address, else of
  // the row inserted at the end of the list (variants not stored).
  static DbResult<std::int64_t> add(platform::db::Executor ex, std::int64_t profile,
                                    const entity::radio::RadioResult& station);
  // Positions 0, 1, ... in the order of `ids` (ids of another profile use up
  // their index); all or nothing.
  static DbResult<void> reorder(platform::db::Pool& pool, std::int64_t profile, const std::vector<std::int64_t>& ids);
  static DbResult<void> remove(platform::db::Executor ex, std::int64_t id);
  static DbResult<void> rename(platform::db::Executor ex, std::int64_t id, std::string_view name);
  static DbResult<void> set_stream(platform::db::Executor ex, std::int64_t id,
                                   const entity::radio::StreamVariant& variant);
  static DbResult<void> set_logo(platform::db::Executor ex, std::int64_t id, std::string_view path);

  // The recent stations, most recently played first.
  static DbResult<std::vector<entity::radio::RadioRecent>> recent(platform::db::Executor ex, std::int64_t profile);
  // `station` at the top of the recent list (an older logo kept when
  // `logo_path` is none), then the list cut to `keep` rows.
  static DbResult<void> record_recent(platform::db::Executor ex, std::int64_t profile,
                                      const entity::radio::RadioResult& station,
                                      const std::optional<std::string>& logo_path);
  static DbResult<void> trim_recent(platform::db::Executor ex, std::int64_t profile, std::int64_t keep);
  // The `limit` newest titles, each with the logo of its recent station.
  static DbResult<std::vector<entity::radio::RadioTitle>> titles(platform::db::Executor ex, std::int64_t profile,
                                                                 std::int64_t limit);
  static DbResult<void> clear_titles(platform::db::Executor ex, std::int64_t profile);
  // Both histories of the profile in one transaction.
  static DbResult<void> clear_history(platform::db::Pool& pool, std::int64_t profile);

  // last_played_at of saved station `id` becomes now; no row is no failure.
  static DbResult<void> touch_played(platform::db::Executor ex, std::int64_t id);
  // One heard title of the profile's history.
  static DbResult<void> add_title(platform::db::Executor ex, std::int64_t profile, std::string_view station,
                                  std::string_view stream_url, std::string_view title);
  // Keeps the `keep` newest titles of the profile.
  static DbResult<void> trim_titles(platform::db::Executor ex, std::int64_t profile, std::int64_t keep);
};

}  // namespace kal::repository::radio
