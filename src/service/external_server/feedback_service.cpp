#include "service/external_server/feedback_service.hpp"

#include <vector>

#include "core/subsonic/client_text.hpp"
#include "platform/db/query.hpp"
#include "platform/log/log.hpp"
#include "platform/result.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/server_port.hpp"

namespace kal::service::external_server::feedback_service {

namespace db = platform::db;
using entity::server::Feedback;
using Kind = Feedback::Kind;

namespace {

// The stored actions a new action of that kind replaces.
std::vector<std::string_view> cleared_by(Kind kind) {
  switch (kind) {
    case Kind::star:
      return {"star", "unstar"};
    case Kind::rating:
      return {"rating"};
    case Kind::playlist_songs:
      return {"playlist_songs"};
    case Kind::playlist_info:
      return {"playlist_info"};
    case Kind::playlist_delete:
      return {"playlist_songs", "playlist_info"};
    case Kind::scrobble:
    case Kind::now_playing:
      break;
  }
  return {};
}

Result<void> deliver(db::Pool& pool, std::int64_t server_id, const std::string& song_id,
                     const Feedback& feedback) {
  const auto port = server_port();
  auto client = port->server(pool, server_id);
  if (!client) return fail(std::move(client.error()));
  if (!*client) return fail("serveur inconnu");
  return port->deliver(pool, **client, song_id, feedback);
}

}  // namespace

std::string_view action_of(const Feedback& feedback) noexcept {
  switch (feedback.kind) {
    case Kind::star:
      return feedback.starred ? "star" : "unstar";
    case Kind::rating:
      return "rating";
    case Kind::scrobble:
      return "scrobble";
    case Kind::now_playing:
      return "now_playing";
    case Kind::playlist_songs:
      return "playlist_songs";
    case Kind::playlist_info:
      return "playlist_info";
    case Kind::playlist_delete:
      return "playlist_delete";
  }
  return "now_playing";
}

std::optional<std::int64_t> stored_value(const Feedback& feedback) noexcept {
  switch (feedback.kind) {
    case Kind::rating:
      return feedback.stars;
    case Kind::scrobble:
      return feedback.played_ms;
    case Kind::playlist_songs:
    case Kind::playlist_info:
      return feedback.playlist_id;
    default:
      return std::nullopt;
  }
}

void send_to(db::Pool& pool, std::int64_t server_id, const std::string& song_id, const Feedback& feedback) {
  const std::string_view action = action_of(feedback);
  for (std::string_view cleared : cleared_by(feedback.kind))
    (void)db::Query("DELETE FROM server_outbox WHERE server_id = ? AND song_id = ? AND action = ?")
        .bind(server_id)
        .bind(song_id)
        .bind(cleared)
        .run(pool);
  // No such account (or no answer about it): nothing is sent, stored or logged.
  auto server = repository::server::ServerRepository::find_one(pool, server_id);
  if (!server || !*server) return;
  const Result<void> outcome = (*server)->enabled ? deliver(pool, server_id, song_id, feedback)
                                                  : fail("serveur injoignable : désactivé");
  if (outcome) {
    log::debug("☁️  {} envoyé ({})", action, song_id);
    return;
  }
  const std::string& failure = outcome.error();
  if (core::subsonic::client::is_unreachable(failure) && feedback.kind != Kind::now_playing) {
    log::info("☁️  {} mis en attente ({}) : {}", action, song_id, failure);
    (void)db::Query("INSERT INTO server_outbox (server_id, action, song_id, value) VALUES (?, ?, ?, ?)")
        .bind(server_id)
        .bind(action)
        .bind(song_id)
        .bind(stored_value(feedback))
        .run(pool);
    return;
  }
  log::warn("☁️  {} refusé par le serveur ({}) : {}", action, song_id, failure);
}

}  // namespace kal::service::external_server::feedback_service
