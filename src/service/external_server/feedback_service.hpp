#pragma once
// The delivery of one action to a media server, or its keeping in the outbox
// while the server cannot be reached.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/remote/remote.hpp"
#include "entity/server/feedback.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/external_server/server_port.hpp"

namespace kal::service::external_server::feedback_service {

// The action text the outbox stores: "star" or "unstar", "rating",
// "scrobble", "now_playing", "playlist_songs", "playlist_info",
// "playlist_delete".
std::string_view action_of(const entity::server::Feedback& feedback) noexcept;

// The outbox value of the action: the rating, the play time, the playlist
// id; none for the others.
std::optional<std::int64_t> stored_value(const entity::server::Feedback& feedback) noexcept;

// The Subsonic method and parameters of the kinds that need no playlist
// read (star, unstar, rating, scrobble, now_playing, playlist_delete).
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> request(
    const entity::server::Feedback& feedback, const std::string& song_id);

// The server song ids of a local playlist tied to a server: its items'
// songs of that server in order, then its remote_extra; none for no such
// playlist or one of this computer. Error: the database's text. Blocking.
Result<std::optional<std::vector<std::string>>> playlist_song_ids(platform::db::Pool& pool,
                                                                 std::int64_t playlist_id);

// Performs `feedback` through `client` (what the program installs as
// ServerPort::deliver): Subsonic calls, Jellyfin requests (each id one
// encoded path segment; a rating asks nothing), a DLNA server nothing. A
// playlist gone here sends nothing. Error: the client's text. Blocking.
Result<void> deliver(platform::db::Pool& pool, ServerClient& client, const std::string& song_id,
                     const entity::server::Feedback& feedback);

// Clears the stored actions the new one supersedes, then delivers it through
// the server port: an unknown account ends there silently; a disabled or
// unreachable one gets the action stored (never a now_playing); a refusal
// is logged and dropped. `song_id` is the remote playlist id for the
// playlist kinds. Blocking; never fails toward its caller.
void send_to(platform::db::Pool& pool, std::int64_t server_id, const std::string& song_id,
             const entity::server::Feedback& feedback);

// The feedback an outbox row stands for: none for a now_playing, an
// unknown action, or a missing value where the action needs one. Exact
// action texts; a rating clamped to 0 … 5.
std::optional<entity::server::Feedback> from_row(std::string_view action, std::optional<std::int64_t> value) noexcept;

// Whether a failure keeps the action queued: a server out of reach, a
// status 5xx, 408 or 429. Any other client status (400 … 499) is a refusal
// for good, so one row a proxy turns away cannot stop every later replay.
bool keeps_queued(std::string_view failure) noexcept;

// Runs `task` on the blocking pool behind the feedback of the same account
// and item (song or server playlist) still waiting or running, so a like
// then an unlike, or an edit then a replay, reach the server in order.
// Returns at once. Any thread.
void post(std::int64_t server_id, const std::string& item_id, std::function<void()> task);
// send_to of `feedback` in its lane.
void post_send(std::shared_ptr<platform::db::Pool> pool, std::int64_t server_id, std::string item_id,
               entity::server::Feedback feedback);
// Items with feedback waiting or running (tests).
std::size_t pending();

// Replays the account's outbox in id order through `client`, each row in
// its item's lane and awaited there: a row delivered, refused for good ("☁️  {} en attente refusé ({}) : {}") or no
// longer decoding is deleted; a row a later send removed meanwhile is
// passed over. Error: the outbox read's text, or the failure of a row that
// stays queued (it and the later rows are kept). Blocking.
Result<void> flush(platform::db::Pool& pool, ServerClient& client, std::int64_t server_id);

// A point in the run of likes and ratings handed to send_to.
std::uint64_t mark_posts() noexcept;
// The song ids of the account that got a like or rating since `mark`, and
// those whose like or rating still waits in the outbox: the leave-alone set
// of a sync that began listing at `mark`. Error: the outbox read's.
platform::db::DbResult<std::unordered_set<std::string>> changed_since(platform::db::Pool& pool,
                                                                     std::int64_t server_id, std::uint64_t mark);

// The server's favourites and ratings copied onto the listed songs of
// `library_id`, in one write transaction: a starred song liked in the
// profile owning the account, another unliked; on a Subsonic account the
// track rating set to the server's stars (rounded, 0 to 5; 0 clears it)
// where it differs. A DLNA server marks no favourite: its account's likes
// stay the user's. Songs whose ids are in `keep` (changed here since the
// listing) keep their like and rating. Answers (likes changed, ratings
// changed); (0, 0) when the account is gone. Error: the database's, nothing
// changed. Blocking.
platform::db::DbResult<std::pair<std::uint64_t, std::uint64_t>> apply_server_state(
    platform::db::Pool& pool, std::int64_t account, std::int64_t library_id,
    std::span<const core::subsonic::catalog::RemoteSong> songs, core::remote::Kind kind,
    const std::unordered_set<std::string>& keep);

// The stars of a server rating: rounded half away from zero, within 0 … 5;
// none and not-a-number give 0.
std::int64_t stars_of(std::optional<double> user_rating) noexcept;

}  // namespace kal::service::external_server::feedback_service
