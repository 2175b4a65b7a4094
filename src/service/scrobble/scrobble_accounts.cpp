// Connecting accounts: the Last.fm web authorisation (a request token kept
// pending until the user approves it, then exchanged for a session) and the
// ListenBrainz token check.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/scrobble/hosts.hpp"
#include "core/scrobble/listenbrainz.hpp"
#include "platform/log/log.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"
#include "service/scrobble/scrobble_service.hpp"

namespace kal::service::scrobble_service {
namespace lastfm = core::scrobble::lastfm;
using lastfm::CallError;
using lastfm::Credentials;

// One entry per profile, in a map that does not exist until the first lastfm_begin; its mutex
// guards every access.
PendingAuths PENDING_AUTH;

namespace {

constexpr std::int64_t not_yet_approved = 14;

// Hands back a copy, so lastfm_finish can make its network call without holding the lock.
std::optional<PendingAuth> pending(std::int64_t profile) {
  std::lock_guard lock(PENDING_AUTH.mutex);
  if (!PENDING_AUTH.map) return std::nullopt;
  auto it = PENDING_AUTH.map->find(profile);
  if (it == PENDING_AUTH.map->end()) return std::nullopt;
  return it->second;
}

// Drops the entry only while it still holds `token`: a begin made meanwhile
// keeps its own.
void forget_token(std::int64_t profile, std::string_view token) {
  std::lock_guard lock(PENDING_AUTH.mutex);
  if (!PENDING_AUTH.map) return;
  auto it = PENDING_AUTH.map->find(profile);
  if (it != PENDING_AUTH.map->end() && it->second.token == token) PENDING_AUTH.map->erase(it);
}

}  // namespace

// The transport text goes to the log and the caller sees only "unreachable". Codes 10, 13 and 26
// become "bad_key"; another code, say 29, keeps its number and message in the answer.
std::string lastfm_error(const CallError& error) {
  if (error.kind == CallError::Kind::Transport) {
    log::warn("🎧 Last.fm injoignable : {}", error.message);
    return "unreachable";
  }
  if (error.code == 10 || error.code == 13 || error.code == 26) return "bad_key";
  return fmt::format("Last.fm {} : {}", error.code, error.message);
}

Result<std::string> lastfm_begin(std::int64_t profile, std::optional<std::string> api_key,
                                 std::optional<std::string> api_secret) {
  std::optional<Credentials> credentials;
  bool own_key = false;
  // The caller's pair counts only when both parts are non-blank after trimming. A key with a
  // secret of spaces falls through to the built-in credentials, and own_key stays false.
  if (api_key && api_secret) {
    std::string_view key = platform::text::trim(*api_key), secret = platform::text::trim(*api_secret);
    if (!key.empty() && !secret.empty()) {
      credentials = Credentials{std::string(key), std::string(secret)};
      own_key = true;
    }
  }
  if (!credentials) credentials = lastfm::builtin();
  if (!credentials) return fail("no_key");

  auto answer = lastfm::call(*credentials, {lastfm::p("method", "auth.getToken")});
  if (!answer) return fail(lastfm_error(answer.error()));
  auto token = lastfm::read_token(*answer);
  // An answer without a token is dressed as a transport error, so it is logged and reported as
  // "unreachable".
  if (!token) return fail(lastfm_error(CallError{CallError::Kind::Transport, 0, "jeton absent"}));

  std::string address = core::scrobble::hosts().lastfm_auth + "/api/auth/?api_key=" +
                        platform::text::percent_encode(credentials->key) +
                        "&token=" + platform::text::percent_encode(*token);
  // The credentials are moved out here, so the address, which reads their key, has to be built
  // first.
  PendingAuth entry{*token, std::move(*credentials), own_key};
  {
    std::lock_guard lock(PENDING_AUTH.mutex);
    if (!PENDING_AUTH.map) PENDING_AUTH.map.emplace();
    // A second begin for the same profile replaces the first token, which can then no longer be
    // finished.
    PENDING_AUTH.map->insert_or_assign(profile, std::move(entry));
  }
  return address;
}

// Has three outcomes: an error ends the attempt, an empty optional means nothing is settled yet
// and the call can be repeated, and a name means the account is connected.
Result<std::optional<std::string>> lastfm_finish(const Pool& pool, std::int64_t profile) {
  auto entry = pending(profile);
  if (!entry) return fail("expired");
  auto answer = lastfm::call(entry->credentials, {lastfm::p("method", "auth.getSession"), lastfm::p("token", entry->token)});
  if (!answer) {
    const CallError& error = answer.error();
    // The pending entry stays in both cases, so the next call asks again with the same token.
    if (error.kind == CallError::Kind::Transport || error.code == not_yet_approved) return std::optional<std::string>();
    forget_token(profile, entry->token);
    // These two codes give the same "expired" text as a missing entry, so the caller handles both
    // by beginning again.
    if (error.code == 4 || error.code == 15) return fail("expired");
    return fail(lastfm_error(error));
  }
  auto session = lastfm::read_session(*answer);
  if (!session) return std::optional<std::string>();

  std::optional<repository::scrobble::ApiPair> own;
  // The built-in pair is never stored with the account. Its absence is what makes
  // lastfm_credentials choose the built-in one when sending.
  if (entry->own_key) own = repository::scrobble::ApiPair{entry->credentials.key, entry->credentials.secret};
  if (auto stored = upsert_account(*pool, profile, "lastfm", session->key, session->name, own); !stored) {
    return fail(std::move(stored.error()));
  }
  forget_token(profile, entry->token);
  spawn_flush(pool, profile);
  return std::optional<std::string>(std::move(session->name));
}

void lastfm_cancel(std::int64_t profile) {
  std::lock_guard lock(PENDING_AUTH.mutex);
  if (PENDING_AUTH.map) PENDING_AUTH.map->erase(profile);
}

// The checked text has two roles: the error to report when the token is invalid, the user name
// when it is valid.
Result<std::string> connect(const Pool& pool, std::int64_t profile, std::string_view token) {
  auto checked = core::scrobble::listenbrainz::validate(token);
  if (!checked.valid) return fail(std::move(checked.text));
  if (auto stored = upsert_account(*pool, profile, "listenbrainz", platform::text::trim(token), checked.text, std::nullopt);
      !stored) {
    return fail(std::move(stored.error()));
  }
  // Listens may already be queued for this service, so delivery starts now and does not wait for
  // the next listen.
  spawn_flush(pool, profile);
  return std::move(checked.text);
}

}  // namespace kal::service::scrobble_service
