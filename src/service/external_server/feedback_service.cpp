/*
 * Carries likes, ratings, plays and playlist edits to external servers, and applies the likes and
 * ratings read from a server to the local tables. A change runs in a lane keyed by account and
 * item: it removes the outbox rows it supersedes, is delivered through the server port, and is
 * stored in the outbox if the failure is worth another try. The flush replays stored rows through
 * the same lanes, so the two do not interleave on one item. A counter of posted likes and ratings
 * lets a reader of server state tell which songs changed here meanwhile and should be kept as they
 * are.
 */
#include "service/external_server/feedback_service.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <chrono>
#include <ctime>
#include <future>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/subsonic/client_text.hpp"
#include "helper/task/serial_lanes.hpp"
#include "platform/http/url.hpp"
#include "service/external_server/track_service.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/search_support.hpp"
#include "platform/log/log.hpp"
#include "platform/result.hpp"
#include "repository/server/server_outbox_repository.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/server_port.hpp"

namespace kal::service::external_server::feedback_service {

namespace db = platform::db;
using entity::server::Feedback;
using Kind = Feedback::Kind;

namespace {

// The stored actions a new action of that kind replaces.
std::vector<std::string_view> cleared_by(Kind kind) {
  // A like and its removal replace each other, and deleting a playlist makes its waiting edits
  // pointless. Plays replace nothing, since each one is an event of its own and several may wait
  // for the same song.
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

// Likes and ratings handed to send_to: (account, song id) → the count at
// its last one. Grows with the songs the user marks in one session.
struct Posts {
  std::mutex mutex;
  std::uint64_t count = 0;
  // Ordered by account first, so that changed_since can walk the songs of one account as a single
  // range. Both this map and the count are touched only under the mutex.
  std::map<std::pair<std::int64_t, std::string>, std::uint64_t> last;
};

Posts& posts() {
  // Left allocated for the same reason as the lanes below: a task still running at exit may call
  // note_post.
  static auto* p = new Posts;
  return *p;
}

void note_post(std::int64_t server_id, const std::string& song_id) {
  auto& p = posts();
  const std::lock_guard lock(p.mutex);
  // The count rises before it is stored, so the first post gets 1 and lies above a mark of 0. A
  // song posted again keeps only its latest number.
  p.last[{server_id, song_id}] = ++p.count;
}

// Never destroyed: a lane may still run at exit.
helper::task::SerialLanes& lanes() {
  static auto* l = new helper::task::SerialLanes;
  return *l;
}

// The status of a "serveur : HTTP {}" text, or 0.
int http_status(std::string_view failure) noexcept {
  constexpr std::string_view prefix = "serveur : HTTP ";
  // Any other wording gives 0, which keeps_queued reads as a failure without an HTTP status.
  if (!failure.starts_with(prefix)) return 0;
  failure.remove_prefix(prefix.size());
  int status = 0;
  const auto [end, ec] = std::from_chars(failure.data(), failure.data() + failure.size(), status);
  // Parsing stops at the first character that is not a digit, so text after the number does no
  // harm. No digits, or a number too large for an int, gives 0.
  return ec == std::errc{} ? status : 0;
}

// "%Y-%m-%dT%H:%M:%S.mmmZ" of a time in ms since the epoch; now when the
// calendar cannot hold it.
std::string date_played(std::int64_t ms) {
  // Division truncates toward zero, so a time before the epoch needs a borrow to keep the
  // milliseconds positive. For -1 ms this gives second 0 and rest -1, corrected to second -1 and
  // rest 999, that is 1969-12-31T23:59:59.999Z.
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  std::tm tm{};
  auto t = static_cast<std::time_t>(seconds);
  if (gmtime_r(&t, &tm) == nullptr) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    t = static_cast<std::time_t>(now_ms / 1000);
    // Replaced together with the seconds, otherwise the milliseconds of the rejected time would be
    // attached to the present one.
    rest = now_ms % 1000;
    gmtime_r(&t, &tm);
  }
  // Large enough for any input: 64-bit milliseconds reach years of nine digits, which with a sign
  // and the 15 characters after the year make 25, plus the terminator.
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return fmt::format("{}.{:03}Z", std::string_view(text, n), rest);
}

Result<void> done_or(Result<nlohmann::ordered_json> answer) {
  // Only success or failure matters to a delivery; the body of a good answer is dropped.
  if (!answer) return fail(std::move(answer.error()));
  return {};
}

Result<std::optional<std::pair<std::string, std::optional<std::string>>>> playlist_info(db::Pool& pool,
                                                                                        std::int64_t id) {
  using Info = std::pair<std::string, std::optional<std::string>>;
  auto row = db::Query("SELECT name, description FROM playlists WHERE id = ?")
                 .bind(id)
                 .fetch_optional<Info>(pool, [](const db::Row& r) -> db::DbResult<Info> {
                   auto name = r.get<std::string>(0);
                   if (!name) return db::fail(std::move(name.error()));
                   auto description = r.get<std::optional<std::string>>(1);
                   if (!description) return db::fail(std::move(description.error()));
                   return Info(std::move(*name), std::move(*description));
                 });
  // Three outcomes: an error when the read fails, an empty optional when no such playlist exists,
  // else its name and nullable description. Callers treat the empty one as success, so an edit of
  // a vanished playlist is not queued.
  if (!row) return fail(row.error().text());
  return std::move(*row);
}

Result<void> deliver_subsonic(db::Pool& pool, ServerClient& client, const std::string& song_id,
                              const Feedback& feedback) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  if (feedback.kind == Kind::playlist_songs) {
    auto ids = playlist_song_ids(pool, feedback.playlist_id);
    if (!ids) return fail(std::move(ids.error()));
    // Success without a call: the playlist is gone or no longer bound to a server, so there is
    // nothing to send and nothing to keep in the outbox.
    if (!*ids) return {};
    // For playlist actions song_id carries the server's id of the playlist, not of a song. With
    // playlistId given, createPlaylist updates that playlist instead of making a new one.
    Pairs params = {{"playlistId", song_id}};
    for (auto& id : **ids) params.emplace_back("songId", std::move(id));
    return done_or(client.call("createPlaylist", params));
  }
  if (feedback.kind == Kind::playlist_info) {
    auto info = playlist_info(pool, feedback.playlist_id);
    if (!info) return fail(std::move(info.error()));
    if (!*info) return {};
    const Pairs params = {
        {"playlistId", song_id}, {"name", (*info)->first}, {"comment", (*info)->second.value_or("")}};
    return done_or(client.call("updatePlaylist", params));
  }
  // The two playlist edits must have returned before this line, because request has no case for
  // them and would turn them into a now-playing notice.
  const auto [method, params] = request(feedback, song_id);
  return done_or(client.call(method, params));
}

Result<void> update_jellyfin_playlist(ServerClient& client, const std::string& id, const std::optional<std::string>& name,
                                      const std::optional<std::vector<std::string>>& songs) {
  // Only the members given are written, so a rename carries no song list and a change of songs
  // carries no name.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  if (name) body["Name"] = *name;
  if (songs) body["Ids"] = *songs;
  return done_or(client.send("POST", "/Playlists/" + platform::http::encode_segment(id), {}, &body));
}

Result<void> deliver_jellyfin(db::Pool& pool, ServerClient& client, const std::string& song_id,
                              const Feedback& feedback) {
  using platform::http::encode_segment;
  // Encoded for use as path segments. The playback body and update_jellyfin_playlist take the raw
  // id, the latter because it does its own encoding.
  const std::string user = encode_segment(client.user_id());
  const std::string song = encode_segment(song_id);
  switch (feedback.kind) {
    case Kind::star:
      return done_or(client.send(feedback.starred ? "POST" : "DELETE", "/Users/" + user + "/FavoriteItems/" + song,
                                 {}, nullptr));
    case Kind::rating:
      // Answers success without a call, so a rating for this kind of server never reaches the
      // outbox. This matches apply_server_state, which reads ratings from Subsonic only.
      return {};
    case Kind::scrobble: {
      // The time of the play itself is sent, so a play that waited in the outbox is still reported
      // at the moment it happened.
      const std::pair<std::string, std::string> query[] = {{"datePlayed", date_played(feedback.played_ms)}};
      return done_or(client.send("POST", "/Users/" + user + "/PlayedItems/" + song, query, nullptr));
    }
    case Kind::now_playing: {
      const nlohmann::ordered_json body = {{"ItemId", song_id}, {"CanSeek", true}};
      return done_or(client.send("POST", "/Sessions/Playing", {}, &body));
    }
    case Kind::playlist_songs: {
      auto ids = playlist_song_ids(pool, feedback.playlist_id);
      if (!ids) return fail(std::move(ids.error()));
      if (!*ids) return {};
      return update_jellyfin_playlist(client, song_id, std::nullopt, std::move(**ids));
    }
    case Kind::playlist_info: {
      auto info = playlist_info(pool, feedback.playlist_id);
      if (!info) return fail(std::move(info.error()));
      if (!*info) return {};
      // Sends the name alone; the description that was read with it is not part of this request.
      return update_jellyfin_playlist(client, song_id, (*info)->first, std::nullopt);
    }
    case Kind::playlist_delete:
      return done_or(client.send("DELETE", "/Items/" + song, {}, nullptr));
  }
  return {};
}

Result<void> deliver_through_port(db::Pool& pool, std::int64_t server_id, const std::string& song_id,
                                  const Feedback& feedback) {
  const auto port = server_port();
  auto client = port->server(pool, server_id);
  if (!client) return fail(std::move(client.error()));
  if (!*client) return fail("serveur inconnu");
  return port->deliver(pool, **client, song_id, feedback);
}

}  // namespace

// These texts are what the outbox stores and what from_row reads back, so a change here must be
// made there too, with thought for rows already stored. The like's direction lives in the text:
// removing one gives "unstar" and needs no value.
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

// The one number that from_row needs to rebuild the action: the stars, the time of the play in ms,
// or the local playlist id. For the playlist edits only the id is kept, so a replay sends the
// playlist as it is then, not as it was when queued.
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

void post(std::int64_t server_id, const std::string& item_id, std::function<void()> task) {
  // The key joins account and item, for example "3/ab", so equal item ids on two accounts do not
  // wait for each other.
  lanes().post(fmt::format("{}/{}", server_id, item_id), std::move(task));
}

void post_send(std::shared_ptr<db::Pool> pool, std::int64_t server_id, std::string item_id, Feedback feedback) {
  // A separate copy for the key, because item_id is moved into the task while the arguments of the
  // same call are built.
  const std::string key = item_id;
  // The task holds a share of the pool, which keeps it alive until the send has run, however late
  // that is.
  post(server_id, key, [pool = std::move(pool), server_id, item_id = std::move(item_id), feedback] {
    send_to(*pool, server_id, item_id, feedback);
  });
}

std::size_t pending() { return lanes().busy_keys(); }

// Builds the method name and parameters of a Subsonic call without touching the database or the
// network. Four stars on song x give setRating with id=x and rating=4.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> request(const Feedback& feedback,
                                                                                const std::string& song_id) {
  switch (feedback.kind) {
    case Kind::star:
      return {feedback.starred ? "star" : "unstar", {{"id", song_id}}};
    case Kind::rating:
      return {"setRating", {{"id", song_id}, {"rating", std::to_string(feedback.stars)}}};
    case Kind::scrobble:
      return {"scrobble", {{"id", song_id}, {"time", std::to_string(feedback.played_ms)}, {"submission", "true"}}};
    case Kind::playlist_delete:
      return {"deletePlaylist", {{"id", song_id}}};
    default:
      break;
  }
  // Now playing uses the same method as a finished play, but with submission false and no time.
  return {"scrobble", {{"id", song_id}, {"submission", "false"}}};
}

Result<std::optional<std::vector<std::string>>> playlist_song_ids(db::Pool& pool, std::int64_t playlist_id) {
  using Row = std::pair<std::optional<std::int64_t>, std::optional<std::string>>;
  auto row = db::Query("SELECT server_id, remote_extra FROM playlists WHERE id = ?")
                 .bind(playlist_id)
                 .fetch_optional<Row>(pool, [](const db::Row& r) -> db::DbResult<Row> {
                   auto server = r.get<std::optional<std::int64_t>>(0);
                   if (!server) return db::fail(std::move(server.error()));
                   auto extra = r.get<std::optional<std::string>>(1);
                   if (!extra) return db::fail(std::move(extra.error()));
                   return Row(*server, std::move(*extra));
                 });
  if (!row) return fail(row.error().text());
  // No such playlist, or one without a server, gives an empty optional. That differs from an empty
  // list, which is a playlist without songs and is still sent by the callers.
  if (!*row || !(*row)->first) return std::optional<std::vector<std::string>>{};
  const std::int64_t server_id = *(*row)->first;
  // The item id breaks ties between equal sort indexes, so the order sent does not vary from one
  // call to the next.
  auto paths = db::Query("SELECT f.path FROM playlist_items i JOIN library_tracks t ON t.id = i.library_track_id "
                         "JOIN library_files f ON f.id = t.file_id WHERE i.playlist_id = ? ORDER BY i.sort_index, i.id")
                   .bind(playlist_id)
                   .fetch_all<std::string>(pool);
  if (!paths) return fail(paths.error().text());
  std::vector<std::string> ids;
  // Keeps only tracks of the playlist's own account. Local files and songs of another account have
  // ids that mean nothing to this server.
  for (const auto& path : *paths)
    if (auto track = track_service::parse(path); track && track->server_id == server_id)
      ids.push_back(std::move(track->song_id));
  if (const auto& extra = (*row)->second) {
    // Parsing without exceptions gives a discarded value on bad text, which is no array and adds
    // nothing. The list is taken whole or not at all: ["a","b"] adds two ids after the known
    // tracks, while ["a",7] adds none.
    const auto parsed = nlohmann::json::parse(*extra, nullptr, false);
    if (parsed.is_array() && std::all_of(parsed.begin(), parsed.end(), [](const auto& v) { return v.is_string(); }))
      for (const auto& v : parsed) ids.push_back(v.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(ids));
}

Result<void> deliver(db::Pool& pool, ServerClient& client, const std::string& song_id, const Feedback& feedback) {
  switch (client.kind()) {
    case ServerKind::subsonic:
      return deliver_subsonic(pool, client, song_id, feedback);
    case ServerKind::jellyfin:
      return deliver_jellyfin(pool, client, song_id, feedback);
    case ServerKind::dlna:
      // Nothing is sent to this kind of server, and the success returned below keeps the action
      // out of the outbox.
      break;
  }
  return {};
}

std::optional<Feedback> from_row(std::string_view action, std::optional<std::int64_t> value) noexcept {
  // The actions stored without a value come first, since the test for a missing value below would
  // otherwise reject them.
  if (action == "star") return Feedback::star(true);
  if (action == "unstar") return Feedback::star(false);
  if (action == "playlist_delete") return Feedback::playlist_delete();
  if (!value) return std::nullopt;
  // Clamped before the narrowing cast: a stored 260 becomes 5, where the cast alone would wrap it
  // to 4.
  if (action == "rating") return Feedback::rating(static_cast<std::uint8_t>(std::clamp<std::int64_t>(*value, 0, 5)));
  if (action == "scrobble") return Feedback::scrobble(*value);
  if (action == "playlist_songs") return Feedback::playlist_songs(*value);
  if (action == "playlist_info") return Feedback::playlist_info(*value);
  return std::nullopt;
}

bool keeps_queued(std::string_view failure) noexcept {
  // Decides between another try and giving up. Failures not recognised as unreachable are final at
  // once; the status then sorts the rest.
  if (!core::subsonic::client::is_unreachable(failure)) return false;
  const int status = http_status(failure);
  // A client error would be refused again, so 404 is given up, except for the timeout 408 and the
  // rate limit 429. A 503 stays queued, and so does a failure without a status, which counts as 0.
  return status < 400 || status > 499 || status == 408 || status == 429;
}

Result<void> flush(db::Pool& pool, ServerClient& client, std::int64_t server_id) {
  using repository::server::ServerOutboxRepository;
  // Replays the rows one at a time and waits for each in its item's lane. It must therefore not be
  // called from inside such a lane, where it would wait for itself.
  auto rows = ServerOutboxRepository::find_by_server(pool, server_id);
  if (!rows) return fail(rows.error().text());
  const auto port = server_port();
  std::uint64_t delivered = 0;
  for (const auto& row : *rows) {
    const auto feedback = from_row(row.action, row.value);
    // A row that cannot be turned back into an action is deleted, or it would come up again at
    // each flush.
    if (!feedback) {
      (void)ServerOutboxRepository::delete_by_id(pool, row.id);
      continue;
    }
    // In the item's lane, so a send of the same item runs wholly before or after.
    std::promise<std::optional<Result<void>>> result;
    // The task captures this iteration's locals by reference, which holds because the loop waits
    // for the result before going on.
    post(server_id, row.song_id, [&] {
      // A later send of a superseding action took the row away.
      if (auto still = ServerOutboxRepository::exists(pool, row.id); still && !*still) {
        // An empty result makes the loop pass over the row: it counts neither as delivered nor as
        // refused.
        result.set_value(std::nullopt);
        return;
      }
      auto outcome = port->deliver(pool, client, row.song_id, *feedback);
      // Deleted inside the lane, so the row is settled before a waiting send of the same item
      // starts. A failure worth another try leaves it in place.
      if (outcome || !keeps_queued(outcome.error())) (void)ServerOutboxRepository::delete_by_id(pool, row.id);
      result.set_value(std::move(outcome));
    });
    auto outcome = result.get_future().get();
    if (!outcome) continue;
    if (*outcome) {
      ++delivered;
      continue;
    }
    // The first such failure ends the flush, leaving this row and those after it for a later one.
    // A final refusal is only logged, its row having been deleted in the lane, and the loop
    // continues.
    if (keeps_queued(outcome->error())) return fail(std::move(outcome->error()));
    log::warn("☁️  {} en attente refusé ({}) : {}", row.action, row.song_id, outcome->error());
  }
  if (delivered > 0) log::info("☁️  {} action(s) en attente renvoyée(s) au serveur {}", delivered, server_id);
  return {};
}

std::uint64_t mark_posts() noexcept {
  auto& p = posts();
  const std::lock_guard lock(p.mutex);
  // Posts made after this call get higher numbers: with a mark of 7, the next one is 8 and is
  // reported by changed_since.
  return p.count;
}

db::DbResult<std::unordered_set<std::string>> changed_since(db::Pool& pool, std::int64_t server_id,
                                                           std::uint64_t mark) {
  auto pending = repository::server::ServerOutboxRepository::pending_marks(pool, server_id);
  if (!pending) return db::fail(std::move(pending.error()));
  std::unordered_set<std::string> keep(std::make_move_iterator(pending->begin()),
                                       std::make_move_iterator(pending->end()));
  // Read after the outbox on purpose. A send notes its post before it deletes older rows, so a
  // song whose row has just vanished is still found here if it was posted after the mark.
  auto& p = posts();
  const std::lock_guard lock(p.mutex);
  // The empty id sorts before all others, so the walk starts at the account's first song and stops
  // at the next account.
  for (auto it = p.last.lower_bound({server_id, std::string()}); it != p.last.end() && it->first.first == server_id;
       ++it)
    if (it->second > mark) keep.insert(it->first.second);
  return keep;
}

void send_to(db::Pool& pool, std::int64_t server_id, const std::string& song_id, const Feedback& feedback) {
  const std::string_view action = action_of(feedback);
  // Noted before the outbox is touched and before the network call, so changed_since sees the song
  // while its send is still under way. Only likes and ratings count, being what apply_server_state
  // could overwrite.
  if (feedback.kind == Kind::star || feedback.kind == Kind::rating) note_post(server_id, song_id);
  // Done whatever the outcome of the send. If a like is waiting and the user removes it, the old
  // row must go, or a later flush would set the like again.
  for (std::string_view cleared : cleared_by(feedback.kind))
    (void)db::Query("DELETE FROM server_outbox WHERE server_id = ? AND song_id = ? AND action = ?")
        .bind(server_id)
        .bind(song_id)
        .bind(cleared)
        .run(pool);
  // No such account (or no answer about it): nothing is sent, stored or logged.
  auto server = repository::server::ServerRepository::find_one(pool, server_id);
  if (!server || !*server) return;
  // A disabled account is not contacted; its failure text takes the same path through keeps_queued
  // as a real one.
  const Result<void> outcome = (*server)->enabled ? deliver_through_port(pool, server_id, song_id, feedback)
                                                  : fail("serveur injoignable : désactivé");
  if (outcome) {
    log::debug("☁️  {} envoyé ({})", action, song_id);
    return;
  }
  const std::string& failure = outcome.error();
  // A now-playing notice is true only at its moment, so it is not stored, and from_row has no
  // action for it.
  if (keeps_queued(failure) && feedback.kind != Kind::now_playing) {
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

std::int64_t stars_of(std::optional<double> user_rating) noexcept {
  // A missing or NaN rating means no stars. Otherwise halves round away from zero: 3.5 gives 4,
  // 4.4 gives 4 and 0.4 gives 0.
  if (!user_rating || std::isnan(*user_rating)) return 0;
  const double r = std::round(*user_rating);
  if (r <= 0) return 0;
  // The bounds are tested on the double, since casting a value outside the integer's range is
  // undefined; infinity ends here as 5.
  if (r >= 5) return 5;
  return static_cast<std::int64_t>(r);
}

db::DbResult<std::pair<std::uint64_t, std::uint64_t>> apply_server_state(
    db::Pool& pool, std::int64_t account, std::int64_t library_id,
    std::span<const core::subsonic::catalog::RemoteSong> songs, core::remote::Kind kind,
    const std::unordered_set<std::string>& keep) {
  // An existing like is left alone and affects no row, so it does not raise the count returned.
  // The cache id is null when the path is not cached.
  static constexpr std::string_view like_sql =
      "INSERT INTO track_liked (path, profil_id, library_cache_id, source_id) "
      "VALUES (?1, ?2, (SELECT id FROM library_cache WHERE path = ?1), ?3) "
      "ON CONFLICT(path, profil_id) DO NOTHING";
  static constexpr std::string_view unlike_sql = "DELETE FROM track_liked WHERE path = ? AND profil_id = ?";
  // Stored ratings may have fractions and are compared rounded, with null as 0. A stored 3.6
  // already equals four stars and keeps its exact value.
  static constexpr std::string_view rating_sql =
      "UPDATE library_tracks SET rating = ?1, updated_at = CURRENT_TIMESTAMP "
      "WHERE file_id IN (SELECT id FROM library_files WHERE library_id = ?4 AND path = ?2) "
      "AND COALESCE(CAST(ROUND(rating) AS INTEGER), 0) != ?3";
  // The prefix is bound in escaped form, so that a "_" or "%" in it matches only itself.
  static constexpr std::string_view liked_sql =
      "SELECT path FROM track_liked WHERE profil_id = ? AND path LIKE ? || '%' ESCAPE '\\'";
  static constexpr std::string_view stars_sql =
      "SELECT f.path, COALESCE(CAST(ROUND(t.rating) AS INTEGER), 0) FROM library_tracks t "
      "JOIN library_files f ON f.id = t.file_id WHERE f.library_id = ?";
  auto profile = repository::server::ServerRepository::profile_of(pool, account);
  if (!profile) return db::fail(std::move(profile.error()));
  std::pair<std::uint64_t, std::uint64_t> changed{0, 0};
  // Without a profile there is nobody to hold the likes, so nothing is applied, ratings included,
  // and both counts stay 0.
  if (!*profile) return changed;
  const bool likes = kind != core::remote::Kind::Dlna;
  const bool ratings = kind == core::remote::Kind::Subsonic;
  // Opened before the reads, so the comparison and the writes that follow from it see the same
  // state.
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  // What is stored now, read once, so that only the differences cost a
  // statement: the profile's likes under the account, the tracks' stars.
  std::unordered_set<std::string> liked;
  if (likes) {
    auto r = db::Query(liked_sql)
                 .bind(**profile)
                 .bind(repository::library::like_escaped(repository::server::path_prefix(account)))
                 .for_each(*tx, [&](const db::Row& row) -> db::DbResult<db::Step> {
                   auto path = row.get<std::string>(0);
                   if (!path) return db::fail(std::move(path.error()));
                   liked.insert(std::move(*path));
                   return db::Step::Next;
                 });
    if (!r) return db::fail(std::move(r.error()));
  }
  std::unordered_map<std::string, std::int64_t> stored_stars;
  if (ratings) {
    auto r = db::Query(stars_sql).bind(library_id).for_each(*tx, [&](const db::Row& row) -> db::DbResult<db::Step> {
      auto path = row.get<std::string>(0);
      auto stars = row.get<std::int64_t>(1);
      if (!path) return db::fail(std::move(path.error()));
      if (!stars) return db::fail(std::move(stars.error()));
      stored_stars.emplace(std::move(*path), *stars);
      return db::Step::Next;
    });
    if (!r) return db::fail(std::move(r.error()));
  }
  for (const auto& song : songs) {
    // A change made here that the server may not know yet wins over the state it reported.
    if (keep.contains(song.id)) continue;
    const std::string path = core::remote::track_path(account, song);
    // Acts in both directions but only on songs in the list: a stored like whose song is absent
    // from it stays. The set is not updated in the loop, so a song listed twice runs its statement
    // twice, the second time without effect.
    if (likes && song.starred != liked.contains(path)) {
      auto done = song.starred ? db::Query(like_sql).bind(path).bind(**profile).bind(account).execute(*tx)
                               : db::Query(unlike_sql).bind(path).bind(**profile).execute(*tx);
      if (!done) return db::fail(std::move(done.error()));
      changed.first += done->rows_affected;
    }
    if (ratings) {
      const std::int64_t stars = stars_of(song.user_rating);
      // No track of that path, or its stars already: nothing to update.
      const auto known = stored_stars.find(path);
      // Ends this song's turn, so any step added to the loop must stand before the ratings.
      if (known == stored_stars.end() || known->second == stars) continue;
      // Zero stars are stored as null. If the server has no rating and 3 is stored, stars is 0,
      // the two differ, and the rating is cleared.
      const std::optional<double> rating = stars == 0 ? std::nullopt : std::optional<double>(stars);
      auto done = db::Query(rating_sql).bind(rating).bind(path).bind(stars).bind(library_id).execute(*tx);
      if (!done) return db::fail(std::move(done.error()));
      changed.second += done->rows_affected;
    }
  }
  if (auto c = tx->commit(); !c) return db::fail(std::move(c.error()));
  return changed;
}

}  // namespace kal::service::external_server::feedback_service
