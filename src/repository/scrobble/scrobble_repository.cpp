#include "repository/scrobble/scrobble_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"

namespace kal::repository::scrobble {
namespace db = platform::db;

namespace {

constexpr std::string_view find_account_sql =
    "SELECT service, token, user_name, now_playing, api_key, api_secret FROM scrobble_accounts WHERE profil_id = ? "
    "AND service = ?";
constexpr std::string_view find_accounts_sql =
    "SELECT service, token, user_name, now_playing, api_key, api_secret FROM scrobble_accounts WHERE profil_id = ?";
constexpr std::string_view upsert_sql =
    "INSERT INTO scrobble_accounts (profil_id, service, token, user_name, api_key, api_secret) VALUES (?, ?, ?, ?, "
    "?, ?) ON CONFLICT(profil_id, service) DO UPDATE SET token = excluded.token, user_name = excluded.user_name, "
    "api_key = excluded.api_key, api_secret = excluded.api_secret";
constexpr std::string_view replace_stored_sql =
    "UPDATE scrobble_accounts SET token = ?, api_secret = ? WHERE profil_id = ? AND service = ? AND token = ?";
constexpr std::string_view now_playing_sql =
    "UPDATE scrobble_accounts SET now_playing = ? WHERE profil_id = ? AND service = ?";
constexpr std::string_view find_pending_sql =
    "SELECT id, listened_at, artist, title, album, duration_ms FROM scrobble_queue\n"
    "         WHERE profil_id = ? AND service = ? ORDER BY listened_at LIMIT ?";
constexpr std::string_view profiles_sql = "SELECT DISTINCT profil_id FROM scrobble_queue";
constexpr std::string_view insert_sql =
    "INSERT INTO scrobble_queue (profil_id, service, listened_at, artist, title, album, duration_ms) VALUES (?, ?, "
    "?, ?, ?, ?, ?)";
constexpr std::string_view delete_row_sql = "DELETE FROM scrobble_queue WHERE id = ?";
constexpr std::string_view count_sql = "SELECT COUNT(*) FROM scrobble_queue WHERE profil_id = ? AND service = ?";
constexpr std::string_view delete_account_sql = "DELETE FROM scrobble_accounts WHERE profil_id = ? AND service = ?";
constexpr std::string_view delete_queue_sql = "DELETE FROM scrobble_queue WHERE profil_id = ? AND service = ?";

db::DbResult<ScrobbleAccount> account_from_row(const db::Row& row) {
  ScrobbleAccount a;
  db::RowReader r(row);
  r("service", a.service)("token", a.token)("user_name", a.user_name)("now_playing", a.now_playing)(
      "api_key", a.api_key)("api_secret", a.api_secret);
  if (!r) return db::fail(r.error());
  return a;
}

}  // namespace

db::DbResult<std::optional<ScrobbleAccount>> ScrobbleRepository::find_account(db::Executor ex, std::int64_t profile,
                                                                              std::string_view service) {
  return db::Query(find_account_sql).bind(profile).bind(service).fetch_optional<ScrobbleAccount>(ex, account_from_row);
}

db::DbResult<std::vector<ScrobbleAccount>> ScrobbleRepository::find_accounts(db::Executor ex, std::int64_t profile) {
  return db::Query(find_accounts_sql).bind(profile).fetch_all<ScrobbleAccount>(ex, account_from_row);
}

db::DbResult<void> ScrobbleRepository::upsert_account(db::Executor ex, std::int64_t profile, std::string_view service,
                                                      std::string_view token, std::string_view user_name,
                                                      const std::optional<ApiPair>& api) {
  std::optional<std::string> key, secret;
  if (api) {
    key = api->first;
    secret = api->second;
  }
  return db::Query(upsert_sql).bind(profile).bind(service).bind(token).bind(user_name).bind(key).bind(secret).run(ex);
}

db::DbResult<bool> ScrobbleRepository::replace_stored(db::Executor ex, std::int64_t profile, std::string_view service,
                                                      std::string_view old_token, std::string_view token,
                                                      const std::optional<std::string>& api_secret) {
  auto done = db::Query(replace_stored_sql).bind(token).bind(api_secret).bind(profile).bind(service).bind(old_token)
                  .execute(ex);
  if (!done) return db::fail(std::move(done.error()));
  return done->rows_affected > 0;
}

db::DbResult<void> ScrobbleRepository::set_now_playing(db::Executor ex, std::int64_t profile, std::string_view service,
                                                       bool on) {
  return db::Query(now_playing_sql).bind(std::int64_t{on ? 1 : 0}).bind(profile).bind(service).run(ex);
}

db::DbResult<std::vector<std::pair<std::int64_t, Listen>>> ScrobbleRepository::find_pending(db::Executor ex,
                                                                                            std::int64_t profile,
                                                                                            std::string_view service,
                                                                                            std::int64_t limit) {
  using Item = std::pair<std::int64_t, Listen>;
  return db::Query(find_pending_sql).bind(profile).bind(service).bind(limit).fetch_all<Item>(
      ex, [](const db::Row& row) -> db::DbResult<Item> {
        Item item;
        db::RowReader r(row);
        r("id", item.first)("listened_at", item.second.listened_at)("artist", item.second.artist)(
            "title", item.second.title)("album", item.second.album)("duration_ms", item.second.duration_ms);
        if (!r) return db::fail(r.error());
        return item;
      });
}

db::DbResult<std::vector<std::int64_t>> ScrobbleRepository::profiles_with_pending(db::Executor ex) {
  return db::Query(profiles_sql).fetch_all<std::int64_t>(ex);
}

db::DbResult<void> ScrobbleRepository::insert_listen(db::Executor ex, std::int64_t profile, std::string_view service,
                                                     const Listen& listen) {
  return db::Query(insert_sql)
      .bind(profile)
      .bind(service)
      .bind(listen.listened_at)
      .bind(listen.artist)
      .bind(listen.title)
      .bind(listen.album)
      .bind(listen.duration_ms)
      .run(ex);
}

db::DbResult<void> ScrobbleRepository::delete_listens(db::Pool& pool, std::span<const std::int64_t> ids) {
  if (ids.empty()) return {};
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    for (std::int64_t id : ids) {
      if (auto r = db::Query(delete_row_sql).bind(id).run(tx); !r) return r;
    }
    return {};
  });
}

db::DbResult<std::int64_t> ScrobbleRepository::count_pending(db::Executor ex, std::int64_t profile,
                                                             std::string_view service) {
  return db::Query(count_sql).bind(profile).bind(service).fetch_one<std::int64_t>(ex);
}

db::DbResult<void> ScrobbleRepository::delete_account(db::Executor ex, std::int64_t profile, std::string_view service) {
  return db::Query(delete_account_sql).bind(profile).bind(service).run(ex);
}

db::DbResult<void> ScrobbleRepository::delete_queue(db::Executor ex, std::int64_t profile, std::string_view service) {
  return db::Query(delete_queue_sql).bind(profile).bind(service).run(ex);
}

}  // namespace kal::repository::scrobble
