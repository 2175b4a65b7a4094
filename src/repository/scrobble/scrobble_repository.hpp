#pragma once
// Statements on scrobble_accounts and scrobble_queue. Stateless; blocking;
// one statement per operation on any executor, except delete_listens, which
// runs its batch in one transaction. Credentials are kept as the caller gives
// them (their stored forms): nothing here protects or reveals. Errors are the
// database layer's.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "entity/scrobble/scrobble.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::repository::scrobble {

using entity::scrobble::Listen;
using entity::scrobble::ScrobbleAccount;

// A key and the secret that goes with it, both or neither.
using ApiPair = std::pair<std::string, std::string>;

struct ScrobbleRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  static DbResult<std::optional<ScrobbleAccount>> find_account(platform::db::Executor ex, std::int64_t profile,
                                                               std::string_view service);
  // In the order the database returns them.
  static DbResult<std::vector<ScrobbleAccount>> find_accounts(platform::db::Executor ex, std::int64_t profile);
  // Inserts or replaces token, name and key pair (none: both NULL); keeps
  // now_playing and created_at of an existing row.
  static DbResult<void> upsert_account(platform::db::Executor ex, std::int64_t profile, std::string_view service,
                                       std::string_view token, std::string_view user_name,
                                       const std::optional<ApiPair>& api);
  // Rewrites the stored forms of token and secret of the row, only while its
  // token still holds `old_token`; whether a row changed.
  static DbResult<bool> replace_stored(platform::db::Executor ex, std::int64_t profile, std::string_view service,
                                       std::string_view old_token, std::string_view token,
                                       const std::optional<std::string>& api_secret);
  // The account's now-playing switch; no account: nothing changes.
  static DbResult<void> set_now_playing(platform::db::Executor ex, std::int64_t profile, std::string_view service,
                                        bool on);
  // The `limit` oldest rows of the profile and service, as (id, listen).
  static DbResult<std::vector<std::pair<std::int64_t, Listen>>> find_pending(platform::db::Executor ex,
                                                                             std::int64_t profile,
                                                                             std::string_view service,
                                                                             std::int64_t limit);
  static DbResult<std::vector<std::int64_t>> profiles_with_pending(platform::db::Executor ex);
  static DbResult<void> insert_listen(platform::db::Executor ex, std::int64_t profile, std::string_view service,
                                      const Listen& listen);
  // Deletes the rows in one write transaction: all or none.
  static DbResult<void> delete_listens(platform::db::Pool& pool, std::span<const std::int64_t> ids);
  static DbResult<std::int64_t> count_pending(platform::db::Executor ex, std::int64_t profile,
                                              std::string_view service);
  // The account and its queued rows (two statements: run them in one transaction).
  static DbResult<void> delete_account(platform::db::Executor ex, std::int64_t profile, std::string_view service);
  static DbResult<void> delete_queue(platform::db::Executor ex, std::int64_t profile, std::string_view service);
};

}  // namespace kal::repository::scrobble
