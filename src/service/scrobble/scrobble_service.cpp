/*
 * Manages a profile's scrobbling accounts and turns played files into queued listens. A path
 * becomes a Listen through the library cache, is queued once per account, and a background flush
 * sends it. Credentials are protected before their row is written, and old ones are forgotten only
 * after their row is replaced or deleted, so a failed write leaves the previous account usable.
 * Service addresses are read from the settings and installed as one set.
 */
#include "service/scrobble/scrobble_service.hpp"

#include <cmath>
#include <limits>

#include "core/podcast/download.hpp"
#include "core/scrobble/hosts.hpp"
#include "platform/db/transaction.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/scrobble/scrobble_secret.hpp"

namespace kal::service::scrobble_service {
namespace db = platform::db;
using repository::scrobble::ScrobbleRepository;

namespace {

// A blank tag counts as missing: two spaces give nothing, and "Air" with spaces around it gives
// "Air".
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = platform::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::int64_t> milliseconds(const std::optional<double>& seconds) {
  // Written as a negated comparison so that NaN is refused along with zero and negative durations.
  if (!seconds || !(*seconds > 0)) return std::nullopt;
  // 215.5 seconds become 215500; the cast below drops any fraction of a millisecond.
  const double ms = *seconds * 1000.0;
  // 2^63 is the first double past the largest signed 64-bit value.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

}  // namespace

// A failed lookup, an unknown path and a track without artist or title all give nothing; album and
// duration may be absent.
std::optional<Listen> track(db::Pool& pool, const std::filesystem::path& path, std::int64_t listened_at) {
  auto row = repository::library::LibraryCacheRepository::find_by_path(pool, path.string());
  if (!row || !*row) return std::nullopt;
  const auto& cache = **row;
  std::optional<std::string> artist = trimmed(cache.artist);
  // The album artist steps in only when the track's artist is missing or blank.
  if (!artist) artist = trimmed(cache.album_artist);
  std::optional<std::string> title = trimmed(cache.title);
  if (!artist || !title) return std::nullopt;
  return Listen{std::move(*artist), std::move(*title), trimmed(cache.album), milliseconds(cache.duration),
                listened_at};
}

// An empty optional means that no account is connected, which is kept apart from a database error.
db::DbResult<std::optional<ScrobbleStatus>> status(db::Pool& pool, std::int64_t profile, std::string_view service) {
  auto account = ScrobbleRepository::find_account(pool, profile, service);
  if (!account) return db::fail(std::move(account.error()));
  if (!*account) return std::optional<ScrobbleStatus>();
  auto pending = ScrobbleRepository::count_pending(pool, profile, service);
  if (!pending) return db::fail(std::move(pending.error()));
  // The last value tells whether the account has an API key of its own, without handing the key
  // out.
  return ScrobbleStatus{(*account)->user_name, (*account)->now_playing, *pending, (*account)->api_key.has_value()};
}

db::DbResult<void> disconnect(db::Pool& pool, std::int64_t profile, std::string_view service) {
  std::optional<ScrobbleAccount> removed;
  // Account and queue go in one transaction, so neither is removed without the other. The account
  // is read inside it too, so the credentials forgotten later are those of the row deleted.
  auto done = db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    auto account = ScrobbleRepository::find_account(tx, profile, service);
    if (!account) return db::fail(std::move(account.error()));
    removed = std::move(*account);
    if (auto r = ScrobbleRepository::delete_account(tx, profile, service); !r) return r;
    return ScrobbleRepository::delete_queue(tx, profile, service);
  });
  if (!done) return done;
  // Keyring items are removed only once the transaction has succeeded; after a rollback the
  // surviving row would otherwise point at items already gone.
  if (removed) {
    scrobble_secret::forget(removed->token);
    if (removed->api_secret) scrobble_secret::forget(*removed->api_secret);
  }
  return {};
}

Result<void> upsert_account(db::Pool& pool, std::int64_t profile, std::string_view service, std::string_view token,
                            std::string_view user_name, const std::optional<repository::scrobble::ApiPair>& api) {
  // Takes the clear token. Nothing has been written to the database yet, so a failure here leaves
  // an existing account as it was.
  auto stored_token = scrobble_secret::protect({profile, service, "token"}, token);
  if (!stored_token) return fail(std::move(stored_token.error()));
  std::optional<repository::scrobble::ApiPair> stored_api;
  if (api) {
    auto secret = scrobble_secret::protect({profile, service, "api_secret"}, api->second);
    if (!secret) {
      // No row will ever name this token's keyring item, so it is removed before leaving.
      scrobble_secret::forget(*stored_token);
      return fail(std::move(secret.error()));
    }
    // Only the secret is protected; the API key is stored as given.
    stored_api = repository::scrobble::ApiPair{api->first, std::move(*secret)};
  }
  // Read before the write, which replaces the forms that have to be forgotten afterwards.
  auto previous = ScrobbleRepository::find_account(pool, profile, service);
  auto written = ScrobbleRepository::upsert_account(pool, profile, service, *stored_token, user_name, stored_api);
  // The old row still stands, so the items just created are undone and the old ones left alone.
  if (!written) {
    scrobble_secret::forget(*stored_token);
    if (stored_api) scrobble_secret::forget(stored_api->second);
    return fail(written.error().text());
  }
  // protect made new references for this call, so forgetting the old forms cannot remove the new
  // items.
  if (previous && *previous) {
    scrobble_secret::forget((*previous)->token);
    if ((*previous)->api_secret) scrobble_secret::forget(*(*previous)->api_secret);
  }
  return {};
}

// Expects an account whose secret is already revealed, since it is copied as is. A key without a
// secret, or the reverse, falls back to the built-in pair.
std::optional<core::scrobble::lastfm::Credentials> lastfm_credentials(const ScrobbleAccount& account) {
  if (account.api_key && account.api_secret) return core::scrobble::lastfm::Credentials{*account.api_key, *account.api_secret};
  return core::scrobble::lastfm::builtin();
}

void listen(const Pool& pool, std::int64_t profile, const std::filesystem::path& path, std::int64_t listened_at) {
  if (core::podcast::download::is_episode_path(path)) return;
  auto accounts = ScrobbleRepository::find_accounts(*pool, profile);
  // Without an account nothing is queued, so connecting one later does not bring back earlier
  // listens.
  if (!accounts || accounts->empty()) return;
  auto played = track(*pool, path, listened_at);
  if (!played) {
    log::info("🎧 Écoute non envoyée (artiste ou titre manquant) : {}", path.string());
    return;
  }
  // Each service gets its own queued row, and a failed insert for one does not keep the others
  // from theirs.
  for (const ScrobbleAccount& account : *accounts) {
    (void)ScrobbleRepository::insert_listen(*pool, profile, account.service, *played);
  }
  // Delivery runs in the background, so the caller does not wait for the network.
  spawn_flush(pool, profile);
}

void load_hosts(db::Pool& pool) {
  // Starts from the default addresses; a setting that is absent, empty, unreadable or refused
  // leaves its default in place.
  core::scrobble::Hosts hosts;
  auto read = [&](std::string_view key, std::string& into) {
    auto value = repository::settings::SettingsRepository::get(pool, key);
    if (!value || !*value || (*value)->empty()) return;
    // Trailing slashes are cut because paths are appended with their own leading slash: a base
    // ending in two slashes loses both.
    std::string base(platform::text::trim(**value));
    while (base.ends_with('/')) base.pop_back();
    if (!core::scrobble::allowed_base(base)) {
      log::warn("🎧 {} : adresse refusée (https, ou http vers l'hôte local), celle par défaut reste", key);
      return;
    }
    into = std::move(base);
  };
  read("lastfm_api_base", hosts.lastfm_api);
  read("lastfm_auth_base", hosts.lastfm_auth);
  read("listenbrainz_api_base", hosts.listenbrainz_api);
  // Installed after the three reads, so a refused address does not hold back the others.
  core::scrobble::set_hosts(std::move(hosts));
}

}  // namespace kal::service::scrobble_service
