// Now-playing announcements: sent once, never queued; a failure is one
// debug line.
#include <nlohmann/json.hpp>

#include <variant>

#include "core/podcast/download.hpp"
#include "core/scrobble/lastfm.hpp"
#include "core/scrobble/listenbrainz.hpp"
#include "platform/json/debug_text.hpp"
#include "platform/log/log.hpp"
#include "service/scrobble/scrobble_secret.hpp"
#include "service/scrobble/scrobble_service.hpp"

namespace kal::service::scrobble_service {
namespace lastfm = core::scrobble::lastfm;
namespace listenbrainz = core::scrobble::listenbrainz;
using listenbrainz::SendError;
using repository::scrobble::ScrobbleRepository;

namespace {

// Shared by both services. The Retry kind only shapes the debug line, since nothing here sends an
// announcement again.
const SendError unreadable{SendError::Kind::Retry, "identifiant protégé illisible"};

// Returns nothing on success, otherwise the reason for the log.
std::optional<SendError> tell_lastfm(std::int64_t profile, const ScrobbleAccount& account, const Listen& listen) {
  ScrobbleAccount revealed = account;
  if (account.api_secret) {
    auto secret = scrobble_secret::reveal({profile, "lastfm", "api_secret"}, *account.api_secret);
    if (!secret) return unreadable;
    // lastfm_credentials copies the secret as it stands, so the clear text must replace the stored
    // form before that call.
    revealed.api_secret = std::move(*secret);
  }
  // Without a pair of its own the account uses the built-in one; this is empty only when neither
  // exists.
  auto credentials = lastfm_credentials(revealed);
  if (!credentials) return SendError{SendError::Kind::Retry, "pas de clé d'API"};
  auto session = scrobble_secret::reveal({profile, "lastfm", "token"}, account.token);
  if (!session) return unreadable;
  lastfm::Params params{lastfm::p("method", "track.updateNowPlaying"), lastfm::p("sk", *session)};
  for (auto& pair : lastfm::track_params(listen)) params.push_back(std::move(pair));
  auto answer = lastfm::call(*credentials, std::move(params));
  if (!answer) return lastfm::outcome(answer.error());
  return std::nullopt;
}

std::optional<SendError> tell_listenbrainz(std::int64_t profile, const ScrobbleAccount& account, const Listen& listen) {
  auto token = scrobble_secret::reveal({profile, "listenbrainz", "token"}, account.token);
  if (!token) return unreadable;
  // The payload takes a span, so the single listen is viewed in place as a sequence of one.
  auto sent = listenbrainz::submit(*token, listenbrainz::payload("playing_now", std::span(&listen, 1)));
  if (auto* error = std::get_if<SendError>(&sent)) return std::move(*error);
  return std::nullopt;
}

std::string debug_form(const SendError& error) {
  return fmt::format("{}({})", error.kind == SendError::Kind::Retry ? "Retry" : "Rejected",
                     platform::json::debug_quoted(error.message));
}

}  // namespace

void now_playing(platform::db::Pool& pool, std::int64_t profile, const std::filesystem::path& path) {
  // Podcast episodes are turned away before any database read.
  if (core::podcast::download::is_episode_path(path)) return;
  auto accounts = ScrobbleRepository::find_accounts(pool, profile);
  if (!accounts) return;
  // Accounts are filtered before the track is looked up, so the library is not read when no
  // account wants announcements.
  std::erase_if(*accounts, [](const ScrobbleAccount& a) { return !a.now_playing; });
  if (accounts->empty()) return;
  // The listening time is passed as 0 because this Listen serves the announcement alone and never
  // enters the queue.
  auto playing = track(pool, path, 0);
  if (!playing) return;
  for (const ScrobbleAccount& account : *accounts) {
    // Starts empty for each account, so a failure at one service neither stops the next nor shows
    // up in its log line.
    std::optional<SendError> failed;
    if (account.service == "lastfm") {
      failed = tell_lastfm(profile, account, *playing);
    } else if (account.service == "listenbrainz") {
      failed = tell_listenbrainz(profile, account, *playing);
    } else {
      // An account of another service is passed over without a log line.
      continue;
    }
    if (failed) log::debug("🎧 « En cours » non envoyé à {} : {}", account.service, debug_form(*failed));
  }
}

// now_playing reads the stored flag on each call, so a change applies from the next announcement.
platform::db::DbResult<void> set_now_playing(platform::db::Pool& pool, std::int64_t profile, std::string_view service,
                                             bool on) {
  return ScrobbleRepository::set_now_playing(pool, profile, service, on);
}

}  // namespace kal::service::scrobble_service
