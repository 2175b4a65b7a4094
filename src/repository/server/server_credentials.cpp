// The accounts' credentials: in the desktop's keyring when one answers, in
// the media_servers columns otherwise, as each row's `credentials` says.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/remote/remote.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/secret/secret.hpp"
#include "repository/server/server_repository.hpp"

namespace kal::repository::server {

namespace db = platform::db;
namespace json = platform::json;
namespace secret = platform::secret;
using entity::server::ServerAccess;

namespace {

constexpr std::string_view secret_kind = "media-server";
constexpr std::string_view in_keyring = "keyring";
constexpr std::string_view missing = "identifiants du serveur manquants";
constexpr std::string_view unreadable = "identifiants du serveur illisibles";

constexpr std::string_view access_sql =
    "SELECT kind, url, username, token, salt, api_key, user_id, credentials FROM media_servers WHERE id = ?";
constexpr std::string_view to_keyring_sql =
    "UPDATE media_servers SET token = NULL, salt = NULL, api_key = NULL, user_id = ?, credentials = 'keyring' "
    "WHERE id = ?";
constexpr std::string_view to_columns_sql =
    "UPDATE media_servers SET token = ?, salt = ?, api_key = ?, user_id = ?, credentials = 'database' "
    "WHERE id = ?";

// What the keyring holds of an account.
struct Secret {
  std::optional<std::string> token;
  std::optional<std::string> salt;
  std::optional<std::string> api_key;
};

// The secrets read so far, by account id. A read that began before a drop
// does not put back what it found.
class SecretCache {
 public:
  std::optional<Secret> find(std::int64_t id, std::uint64_t& generation) {
    std::lock_guard lock(mutex_);
    generation = generation_;
    const auto at = secrets_.find(id);
    if (at == secrets_.end()) return std::nullopt;
    return at->second;
  }
  void put(std::int64_t id, Secret value, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation == generation_) secrets_.insert_or_assign(id, std::move(value));
  }
  void drop(std::int64_t id) {
    std::lock_guard lock(mutex_);
    ++generation_;
    secrets_.erase(id);
  }
  void drop_all() {
    std::lock_guard lock(mutex_);
    ++generation_;
    secrets_.clear();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Secret> secrets_;
  std::uint64_t generation_ = 0;
};

SecretCache& cache() {
  static SecretCache instance;
  return instance;
}

std::string reference_of(std::int64_t id) {
  return std::to_string(id);
}

// {"token", "salt", "api_key"}, compact; none when a text is not UTF-8.
std::optional<std::string> secret_text(const core::remote::Stored& stored) {
  json::Json value = json::Json::object();
  value["token"] = stored.token;
  value["salt"] = stored.salt;
  value["api_key"] = stored.api_key;
  auto text = json::dump(value);
  if (!text) return std::nullopt;  // the serialiser's text may quote the bytes
  return std::move(*text);
}

// The parser's texts may quote the secret: none of them goes out.
std::optional<Secret> parse_secret(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  Secret s;
  const std::array<std::pair<const char*, std::optional<std::string>*>, 3> fields{
      {{"token", &s.token}, {"salt", &s.salt}, {"api_key", &s.api_key}}};
  for (const auto& [key, field] : fields) {
    const auto at = value->find(key);
    if (at == value->end()) continue;
    auto read = json::read<std::optional<std::string>>(*at);
    if (!read) return std::nullopt;
    *field = std::move(*read);
  }
  return s;
}

// The account's secret, from memory or from the keyring.
Result<Secret> keyring_secret(std::int64_t id) {
  std::uint64_t generation = 0;
  if (auto known = cache().find(id, generation)) return std::move(*known);
  auto found = secret::lookup(secret_kind, reference_of(id));
  if (!found) {
    log::debug("Media servers: the keyring did not give account {}'s secret: {}", id, found.error());
    return fail(std::string(keyring_unavailable));
  }
  if (!*found) return fail(std::string(missing));
  auto parsed = parse_secret(**found);
  if (!parsed) return fail(std::string(unreadable));
  cache().put(id, *parsed, generation);
  return std::move(*parsed);
}

void tell_fallback_once(const std::string& why) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  log::warn("Media servers: no Secret Service answers ({}); account credentials are kept in the database", why);
}

}  // namespace

Result<std::optional<ServerAccess>> ServerRepository::access(db::Pool& pool, std::int64_t id) {
  std::string credentials;
  auto row = db::Query(access_sql)
                 .bind(id)
                 .fetch_optional<ServerAccess>(pool, [&](const db::Row& r) -> db::DbResult<ServerAccess> {
                   ServerAccess a;
                   db::RowReader read(r);
                   read("kind", a.kind)("url", a.url)("username", a.username)("token", a.token)(
                       "salt", a.salt)("api_key", a.api_key)("user_id", a.user_id)("credentials", credentials);
                   if (!read) return db::fail(read.error());
                   return a;
                 });
  if (!row) return fail(std::move(row.error().message));
  if (!*row || credentials != in_keyring) return std::move(*row);
  auto kept = keyring_secret(id);
  if (!kept) return fail(std::move(kept.error()));
  ServerAccess& a = **row;
  a.token = std::move(kept->token);
  a.salt = std::move(kept->salt);
  a.api_key = std::move(kept->api_key);
  return std::move(*row);
}

Result<void> ServerRepository::store_credentials(db::Pool& pool, std::int64_t id,
                                                 const core::remote::Stored& stored) {
  std::optional<std::string> text;
  if (stored.token || stored.salt || stored.api_key) {
    if (auto answers = secret::ping()) {
      text = secret_text(stored);
      if (!text) return fail(std::string(unreadable));
    } else {
      tell_fallback_once(answers.error());
    }
  }

  Result<void> written;
  if (text) {
    const std::string reference = reference_of(id);
    if (auto kept = secret::store(secret_kind, reference, secret::label_of(secret_kind, reference), *text); !kept) {
      log::warn("Media servers: account {}'s credentials were not stored in the keyring: {}", id, kept.error());
      return fail(std::string(keyring_refused));
    }
    auto updated = db::Query(to_keyring_sql).bind(stored.user_id).bind(id).execute(pool);
    if (!updated) {
      written = fail(updated.error().text());
    } else if (updated->rows_affected == 0) {
      (void)secret::clear(secret_kind, reference);
    }
  } else {
    auto updated = db::Query(to_columns_sql)
                       .bind(stored.token)
                       .bind(stored.salt)
                       .bind(stored.api_key)
                       .bind(stored.user_id)
                       .bind(id)
                       .run(pool);
    if (!updated) written = fail(updated.error().text());
  }
  cache().drop(id);
  return written;
}

Result<void> ServerRepository::clear_credentials(std::int64_t id) {
  cache().drop(id);
  // No keyring answers: none of its secrets is in reach, nothing to tell.
  if (!secret::ping()) return {};
  return secret::clear(secret_kind, reference_of(id));
}

void ServerRepository::forget_cached_credentials() {
  cache().drop_all();
}

Result<core::remote::Backend> ServerRepository::server(db::Pool& pool, std::int64_t id) {
  auto row = access(pool, id);
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail("serveur inconnu");
  ServerAccess& a = **row;
  return core::remote::Backend::restore(
      core::remote::Kind::parse(a.kind), std::move(a.url), std::move(a.username),
      {std::move(a.token), std::move(a.salt), std::move(a.api_key), std::move(a.user_id)});
}

}  // namespace kal::repository::server
