#pragma once
// Scrobbling: listens queued per account of a profile and delivered in
// batches by a background flush to ListenBrainz and Last.fm; the account
// summary and removal. Every function blocks (database, keyring, network):
// run it on the blocking pool. None keeps state of its own besides the two
// busy flags of the flush and its set of undeletable rows.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/scrobble/lastfm.hpp"
#include "entity/scrobble/scrobble.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "repository/scrobble/scrobble_repository.hpp"

namespace kal::service::scrobble_service {

using entity::scrobble::Listen;
using entity::scrobble::ScrobbleAccount;
using entity::scrobble::ScrobbleStatus;
using Pool = std::shared_ptr<platform::db::Pool>;

// True while a delivery to that service runs, for any profile.
extern std::atomic<bool> FLUSHING_LISTENBRAINZ;
extern std::atomic<bool> FLUSHING_LASTFM;

// The listen of a played file from the library cache (trimmed artist, or
// album artist, and title; album; duration in ms); none when the file is
// not in the cache, lacks either, or the read fails.
std::optional<Listen> track(platform::db::Pool& pool, const std::filesystem::path& path, std::int64_t listened_at);

// The account summary; none without an account. Never reads a credential.
platform::db::DbResult<std::optional<ScrobbleStatus>> status(platform::db::Pool& pool, std::int64_t profile,
                                                             std::string_view service);

// The account and its queued listens, in one transaction; then its keyring items.
platform::db::DbResult<void> disconnect(platform::db::Pool& pool, std::int64_t profile, std::string_view service);

// Stores the account with its token (and own key pair) protected; the
// keyring items of the row it replaces are removed. Errors: the database's
// text, or the protection's when neither keyring nor key file works.
Result<void> upsert_account(platform::db::Pool& pool, std::int64_t profile, std::string_view service,
                            std::string_view token, std::string_view user_name,
                            const std::optional<repository::scrobble::ApiPair>& api);

// The account's own pair when both halves are stored, else the built-in one.
// Takes an account whose credentials are revealed.
std::optional<core::scrobble::lastfm::Credentials> lastfm_credentials(const ScrobbleAccount& account);

// Queues the listen of `path` once per account of the profile, then starts a
// flush. Podcast episodes, profiles without an account and files outside the
// library cache queue nothing.
void listen(const Pool& pool, std::int64_t profile, const std::filesystem::path& path, std::int64_t listened_at);

// `flush` for the profile on the blocking pool; returns at once.
void spawn_flush(const Pool& pool, std::int64_t profile);
// The profile's queue to ListenBrainz, then to Last.fm. Never fails.
void flush(const Pool& pool, std::int64_t profile);
// The profile's queue to one service, under no busy flag (flush takes it).
// True when it ended on an empty queue, false when a delivery was put off.
bool flush_service(const Pool& pool, std::int64_t profile, std::string_view service);
// Every profile with queued listens, one after the other (start-up).
void flush_all(const Pool& pool);

// Tells each account of the profile whose switch is on that `path` plays,
// one after the other in the order the database lists them; each failure is
// one debug line. Episodes and files outside the library cache: nothing.
void now_playing(platform::db::Pool& pool, std::int64_t profile, const std::filesystem::path& path);

// The account's now-playing switch; no such account: nothing changes.
platform::db::DbResult<void> set_now_playing(platform::db::Pool& pool, std::int64_t profile, std::string_view service,
                                             bool on);

// Checks the ListenBrainz token, stores the account (the token trimmed) and
// starts a flush; the user name, or "unreachable", "token_refused",
// "no_account", or the store's error text (nothing stored, no flush).
Result<std::string> connect(const Pool& pool, std::int64_t profile, std::string_view token);

// A Last.fm web authorisation under way: the request token and the pair that
// obtained it. Lives in memory only; the secret is never logged.
struct PendingAuth {
  std::string token;
  core::scrobble::lastfm::Credentials credentials;
  bool own_key = false;
};

// The profile's authorisations under way. The mutex is held for one map
// operation, never across a request or a statement.
struct PendingAuths {
  std::mutex mutex;
  std::optional<std::map<std::int64_t, PendingAuth>> map;  // made on the first insertion
};
extern PendingAuths PENDING_AUTH;

// Gets a request token with the own pair (both halves non-blank once
// trimmed) or the built-in one, keeps it pending for the profile (replacing
// an earlier one) and answers the approval page's address. Errors: "no_key"
// (no request made), and those of lastfm_error. No database.
Result<std::string> lastfm_begin(std::int64_t profile, std::optional<std::string> api_key,
                                 std::optional<std::string> api_secret);

// Exchanges the pending token for a session and stores the account: its
// user name; none while the token is not usable yet (the entry stays).
// Errors: "expired" (no entry, or the service says so), lastfm_error's
// texts for other error answers (the entry goes), the store's error text
// (the entry stays).
Result<std::optional<std::string>> lastfm_finish(const Pool& pool, std::int64_t profile);

// Forgets the profile's pending authorisation, if any. Does not block.
void lastfm_cancel(std::int64_t profile);

// The page's text of a failed call: "unreachable" (with a warning line),
// "bad_key" for codes 10, 13 and 26, else "Last.fm {code} : {message}".
std::string lastfm_error(const core::scrobble::lastfm::CallError& error);

// Reads "lastfm_api_base", "lastfm_auth_base" and "listenbrainz_api_base"
// into core::scrobble::hosts(); a value that is not https (or http to a
// loopback literal) keeps the default, with a warning.
void load_hosts(platform::db::Pool& pool);

// Tests: how many flushes spawn_flush started, and how many still run.
std::size_t flushes_spawned();
std::size_t flushes_running();

}  // namespace kal::service::scrobble_service
