#pragma once
// Scrobbling: listens queued per account of a profile and delivered in
// batches by a background flush to ListenBrainz and Last.fm; the account
// summary and removal. Every function blocks (database, keyring, network):
// run it on the blocking pool. None keeps state of its own besides the two
// busy flags of the flush and its set of undeletable rows.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// Reads "lastfm_api_base", "lastfm_auth_base" and "listenbrainz_api_base"
// into core::scrobble::hosts(); a value that is not https (or http to a
// loopback literal) keeps the default, with a warning.
void load_hosts(platform::db::Pool& pool);

// Tests: how many flushes spawn_flush started, and how many still run.
std::size_t flushes_spawned();
std::size_t flushes_running();

}  // namespace kal::service::scrobble_service
