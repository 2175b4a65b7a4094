#pragma once
// The delivery of one action to a media server, or its keeping in the outbox
// while the server cannot be reached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "entity/server/feedback.hpp"
#include "platform/db/pool.hpp"

namespace kal::service::external_server::feedback_service {

// The action text the outbox stores: "star" or "unstar", "rating",
// "scrobble", "now_playing", "playlist_songs", "playlist_info",
// "playlist_delete".
std::string_view action_of(const entity::server::Feedback& feedback) noexcept;

// The outbox value of the action: the rating, the play time, the playlist
// id; none for the others.
std::optional<std::int64_t> stored_value(const entity::server::Feedback& feedback) noexcept;

// Clears the stored actions the new one supersedes, then delivers it through
// the server port: an unknown account ends there silently; a disabled or
// unreachable one gets the action stored (never a now_playing); a refusal
// is logged and dropped. `song_id` is the remote playlist id for the
// playlist kinds. Blocking; never fails toward its caller.
void send_to(platform::db::Pool& pool, std::int64_t server_id, const std::string& song_id,
             const entity::server::Feedback& feedback);

}  // namespace kal::service::external_server::feedback_service
