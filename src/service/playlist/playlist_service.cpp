/*
 * Mirrors a media server's playlists into the local database and answers which tracks and which
 * remote side a playlist has. apply_server_playlists drives the mirror: it reads the account's
 * owner, fetches the whole list over the network, writes one playlist per transaction through
 * upsert_local, then drops the copies the server stopped listing. The pair (server_id, remote_id)
 * on a playlists row is the link: upsert_local and attach write it, remote_of reads it. Reading
 * tracks stands apart and goes through the smart port when the playlist has rules.
 */
#include "service/playlist/playlist_service.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/jellyfin/catalog.hpp"
#include "core/remote/remote.hpp"
#include "core/subsonic/catalog.hpp"
#include "core/subsonic/client_text.hpp"
#include "platform/http/url.hpp"
#include "repository/server/server_repository.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "repository/playlist/playlist_item_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "service/external_server/server_port.hpp"
#include "service/playlist/smart_port.hpp"

namespace kal::service::playlist {

namespace db = platform::db;
using repository::playlist::PlaylistItemRepository;
using repository::playlist::PlaylistRepository;

namespace {

using core::subsonic::catalog::RemoteSong;
using Json = nlohmann::ordered_json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Lowers A to Z only and leaves other bytes alone, so UTF-8 text stays valid: "Bob" meets "bob",
// but "É" and "é" stay different.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A trimmed non-blank string member, else none.
std::optional<std::string> text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string trimmed(platform::text::trim(it->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The pointer aims into `object`, so that JSON must outlive its use. Null covers a non-object, an
// absent key and a member of another type alike; the callers read it as an empty list.
const Json* array_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

// One request lists the playlists, then one more per kept entry brings its songs. A failure in
// either discards what was gathered: with a partial list, apply_server_playlists would delete the
// copies of the playlists left out.
Result<std::vector<RemotePlaylist>> fetch_subsonic(external_server::ServerClient& client, std::string_view username) {
  auto listed = client.call("getPlaylists", {});
  if (!listed) return fail(std::move(listed.error()));
  std::vector<RemotePlaylist> out;
  const auto playlists = listed->find("playlists");
  const Json* list = playlists == listed->end() ? nullptr : array_member(*playlists, "playlist");
  if (list == nullptr) return out;
  const std::string user = ascii_lower(username);
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    // Only an owner that is present, textual and different excludes the entry, so a server that
    // sends no owner keeps its playlists. For user "Bob", owner "bob" passes and "alice" is
    // skipped before its detail request.
    if (const auto owner = item.find("owner"); owner != item.end() && owner->is_string() &&
                                               ascii_lower(owner->get_ref<const std::string&>()) != user)
      continue;
    const auto id_member = item.find("id");
    if (id_member == item.end()) continue;
    auto id = core::subsonic::client::id_of(*id_member);
    // Without a usable id there is nothing to ask details for and nothing to match a local row on,
    // so the entry is skipped and the read goes on.
    if (!id) continue;
    const Pairs params = {{"id", *id}};
    auto detail = client.call("getPlaylist", params);
    if (!detail) return fail(std::move(detail.error()));
    RemotePlaylist playlist;
    playlist.name = text_member(item, "name").value_or(*id);
    playlist.description = text_member(item, "comment");
    const auto body = detail->find("playlist");
    // Entries that parse_song rejects are dropped here, so they reach neither the local items nor
    // remote_extra.
    if (const Json* entries = body == detail->end() ? nullptr : array_member(*body, "entry"))
      for (const auto& entry : *entries)
        if (auto song = core::subsonic::catalog::parse_song(entry)) playlist.songs.push_back(std::move(*song));
    // Moved out last, because the name's fallback above still reads it.
    playlist.id = std::move(*id);
    out.push_back(std::move(playlist));
  }
  return out;
}

// Same two steps as for Subsonic, with the same rule that any failed request fails the whole read.
// The account is named by the client's own user id, encoded because it becomes one segment of the
// URL path.
Result<std::vector<RemotePlaylist>> fetch_jellyfin(external_server::ServerClient& client) {
  const std::string user = client.user_id();
  const Pairs list_query = {{"IncludeItemTypes", "Playlist"}, {"Recursive", "true"}, {"Fields", "Overview"}};
  auto listed = client.send("GET", "/Users/" + platform::http::encode_segment(user) + "/Items", list_query, nullptr);
  if (!listed) return fail(std::move(listed.error()));
  std::vector<RemotePlaylist> out;
  const Json* items = array_member(*listed, "Items");
  if (items == nullptr) return out;
  const Pairs item_query = {
      {"UserId", user},
      {"Fields", "MediaSources,Path,Genres,ProductionYear,ParentIndexNumber,IndexNumber,UserData,AlbumArtists,Artists"}};
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    // An entry without a textual MediaType is kept; one such as "Video" is left out before its
    // items are requested.
    if (const auto type = item.find("MediaType");
        type != item.end() && type->is_string() && ascii_lower(type->get_ref<const std::string&>()) != "audio")
      continue;
    const auto id = item.find("Id");
    if (id == item.end() || !id->is_string()) continue;
    const std::string& playlist_id = id->get_ref<const std::string&>();
    auto detail = client.send("GET", "/Playlists/" + platform::http::encode_segment(playlist_id) + "/Items",
                              item_query, nullptr);
    if (!detail) return fail(std::move(detail.error()));
    RemotePlaylist playlist;
    playlist.id = playlist_id;
    playlist.name = text_member(item, "Name").value_or(playlist_id);
    playlist.description = text_member(item, "Overview");
    if (const Json* entries = array_member(*detail, "Items"))
      for (const auto& entry : *entries)
        if (auto song = core::jellyfin::catalog::parse_song(entry)) playlist.songs.push_back(std::move(*song));
    out.push_back(std::move(playlist));
  }
  return out;
}

}  // namespace

Result<std::vector<RemotePlaylist>> fetch(external_server::ServerClient& client, std::string_view username) {
  // No default case, so a compiler that checks enum switches can point here when a server kind is
  // added. DLNA breaks out to the empty list below, which is a success and not an error.
  switch (client.kind()) {
    case external_server::ServerKind::subsonic:
      return fetch_subsonic(client, username);
    case external_server::ServerKind::jellyfin:
      return fetch_jellyfin(client);
    case external_server::ServerKind::dlna:
      break;
  }
  return std::vector<RemotePlaylist>{};
}

// Works on the caller's transaction and never commits it. An error return can leave part of the
// writes in `tx`, so the caller must not commit after one. The row is found or made first because
// the items need its id, and the counters come last because they depend on the final items.
db::DbResult<void> upsert_local(db::Transaction& tx, std::int64_t profile_id, std::int64_t server_id,
                                const RemotePlaylist& playlist) {
  auto found = db::Query("SELECT id FROM playlists WHERE server_id = ? AND remote_id = ?")
                   .bind(server_id)
                   .bind(playlist.id)
                   .fetch_optional<std::int64_t>(tx);
  if (!found) return db::fail(std::move(found.error()));
  std::int64_t id = 0;
  if (*found) {
    id = **found;
    // IS NOT treats NULL as a value: a description going from NULL to text counts as a change, two
    // NULLs do not. An unchanged playlist matches no row and is not rewritten.
    auto info = db::Query("UPDATE playlists SET name = ?1, description = ?2 WHERE id = ?3 "
                          "AND (name IS NOT ?1 OR description IS NOT ?2)")
                    .bind(playlist.name)
                    .bind(playlist.description)
                    .bind(id)
                    .run(tx);
    if (!info) return info;
  } else {
    // COALESCE gives position 0 to a profile's first playlist, where MAX is NULL; with 0 to 4
    // taken, the new one gets 5. ?4 fills both server_id and source_id and also selects the
    // account's pin flag.
    auto inserted =
        db::Query("INSERT INTO playlists (profil_id, name, description, color, icon, server_id, source_id, remote_id, "
                  "position, pinned) VALUES (?1, ?2, ?3, '#0ea5e9', 'material-symbols:cloud-outline-rounded', ?4, ?4, "
                  "?5, (SELECT COALESCE(MAX(position) + 1, 0) FROM playlists WHERE profil_id = ?1), "
                  "(SELECT pin_playlists FROM media_servers WHERE id = ?4)) RETURNING id")
            .bind(profile_id)
            .bind(playlist.name)
            .bind(playlist.description)
            .bind(server_id)
            .bind(playlist.id)
            .fetch_one<std::int64_t>(tx);
    if (!inserted) return db::fail(std::move(inserted.error()));
    id = *inserted;
  }
  // Songs in server order: tracks once each, the rest kept for the server.
  std::vector<std::string> tracks;
  Json extras = Json::array();
  for (const auto& song : playlist.songs) {
    // The match is on the path track_path builds from the server id and the song, and only within
    // this server's libraries, so the same path in another library does not count.
    auto track = db::Query("SELECT t.id FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                           "WHERE f.path = ? AND f.library_id IN (SELECT id FROM library WHERE server_id = ?) LIMIT 1")
                     .bind(core::remote::track_path(server_id, song))
                     .bind(server_id)
                     .fetch_optional<std::string>(tx);
    if (!track) return db::fail(std::move(track.error()));
    // For songs A, B, A where B has no local track, `tracks` ends as [A] and `extras` as the song
    // ids [B, A]: a repeat joins the extras just like a missing track.
    if (*track && std::find(tracks.begin(), tracks.end(), **track) == tracks.end())
      tracks.push_back(std::move(**track));
    else
      extras.push_back(song.id);
  }
  auto current = db::Query("SELECT library_track_id FROM playlist_items WHERE playlist_id = ? ORDER BY sort_index, id")
                     .bind(id)
                     .fetch_all<std::string>(tx);
  if (!current) return db::fail(std::move(current.error()));
  // Both lists are ordered, so a mere reordering counts as a difference. Clearing first lets
  // sort_index be the plain position 0, 1, 2 …, while equal lists keep their existing item rows.
  if (*current != tracks) {
    if (auto cleared = db::Query("DELETE FROM playlist_items WHERE playlist_id = ?").bind(id).run(tx); !cleared)
      return cleared;
    for (std::size_t i = 0; i < tracks.size(); ++i)
      if (auto item = PlaylistItemRepository::insert_playlist_item(tx, id, tracks[i], static_cast<std::int64_t>(i));
          !item)
        return db::fail(std::move(item.error()));
  }
  // Written on every successful pass, as NULL when nothing is left over, which clears what an
  // earlier pass stored.
  const std::optional<std::string> extra = extras.empty() ? std::nullopt : std::optional<std::string>(extras.dump());
  if (auto set = db::Query("UPDATE playlists SET remote_extra = ? WHERE id = ?").bind(extra).bind(id).run(tx); !set)
    return set;
  return PlaylistRepository::recalculate_stats(tx, id);
}

// The network reads finish before the first write transaction opens, so none stays open while
// waiting on the server. A database error midway returns at once: playlists committed before it
// stay, and the deletions are not reached.
Result<std::uint64_t> apply_server_playlists(db::Pool& pool, std::int64_t server_id,
                                             external_server::ServerClient& client) {
  auto owner = repository::server::ServerRepository::profile_and_username(pool, server_id);
  if (!owner) return fail(owner.error().text());
  // Must come before the fetch: DLNA yields an empty list, and the deletions below would then
  // remove every copy tied to this server.
  if (client.kind() == external_server::ServerKind::dlna) return std::uint64_t{0};
  auto playlists = fetch(client, owner->second);
  if (!playlists) return fail(std::move(playlists.error()));
  for (const auto& playlist : *playlists) {
    auto tx = db::Transaction::begin_write(pool);
    if (!tx) return fail(tx.error().text());
    if (auto done = upsert_local(*tx, owner->first, server_id, playlist); !done) return fail(done.error().text());
    if (auto committed = tx->commit(); !committed) return fail(committed.error().text());
  }
  // Read after the upserts, so it includes the rows just created, whose remote ids are in `listed`
  // and which therefore survive. Rows without a remote_id are no copies and stay out, and the
  // mapper can read the column as a plain string.
  auto local = db::Query("SELECT id, remote_id FROM playlists WHERE server_id = ? AND remote_id IS NOT NULL")
                   .bind(server_id)
                   .fetch_all<std::pair<std::int64_t, std::string>>(
                       pool, [](const db::Row& row) -> db::DbResult<std::pair<std::int64_t, std::string>> {
                         auto id = row.get<std::int64_t>(0);
                         if (!id) return db::fail(std::move(id.error()));
                         auto remote = row.get<std::string>(1);
                         if (!remote) return db::fail(std::move(remote.error()));
                         return std::pair(*id, std::move(*remote));
                       });
  if (!local) return fail(local.error().text());
  std::unordered_set<std::string> listed;
  for (const auto& playlist : *playlists) listed.insert(playlist.id);
  // Each delete stands alone, outside a transaction. A failed one is ignored: its row remains and
  // is met again on the next run if the server still does not list it.
  for (const auto& [id, remote] : *local)
    if (!listed.contains(remote)) (void)db::Query("DELETE FROM playlists WHERE id = ?").bind(id).run(pool);
  return static_cast<std::uint64_t>(playlists->size());
}

std::optional<std::pair<std::int64_t, std::string>> remote_of(db::Pool& pool, std::int64_t playlist_id) {
  using Remote = std::pair<std::optional<std::int64_t>, std::optional<std::string>>;
  // Both columns are read as optional so that a NULL maps to an empty value instead of a read
  // error.
  auto row = db::Query("SELECT server_id, remote_id FROM playlists WHERE id = ?")
                 .bind(playlist_id)
                 .fetch_optional<Remote>(pool, [](const db::Row& r) -> db::DbResult<Remote> {
                   auto server = r.get<std::optional<std::int64_t>>(0);
                   if (!server) return db::fail(std::move(server.error()));
                   auto remote = r.get<std::optional<std::string>>(1);
                   if (!remote) return db::fail(std::move(remote.error()));
                   return Remote(*server, std::move(*remote));
                 });
  // The order of the tests matters: each dereference relies on the one before it. Half a link, say
  // a server_id without a remote_id, counts as none.
  if (!row || !*row || !(*row)->first || !(*row)->second) return std::nullopt;
  return std::pair(*(*row)->first, std::move(*(*row)->second));
}

// Writes nothing to the local playlists; linking a row to the returned id is what attach does.
Result<std::string> create_on_server(db::Pool& pool, std::int64_t server_id, std::string_view name) {
  namespace ext = external_server;
  constexpr std::string_view no_playlist = "le serveur n'a pas rendu la playlist créée";
  auto client = ext::server_port()->server(pool, server_id);
  if (!client) return fail(std::move(client.error()));
  // Distinct from the failure above: here the lookup itself worked but gave no client.
  if (!*client) return fail("serveur inconnu");
  // Borrowed from `client`, which must stay in scope until the last call on the server.
  ext::ServerClient& server = **client;
  const std::string trimmed(platform::text::trim(name));
  switch (server.kind()) {
    case ext::ServerKind::subsonic: {
      const std::pair<std::string, std::string> params[] = {{"name", trimmed}};
      auto answer = server.call("createPlaylist", params);
      if (!answer) return fail(std::move(answer.error()));
      const auto playlist = answer->find("playlist");
      if (playlist == answer->end() || !playlist->is_object()) return fail(std::string(no_playlist));
      const auto id = playlist->find("id");
      if (id == playlist->end()) return fail(std::string(no_playlist));
      auto text = core::subsonic::client::id_of(*id);
      if (!text) return fail(std::string(no_playlist));
      return std::move(*text);
    }
    case ext::ServerKind::jellyfin: {
      platform::json::Json body = platform::json::Json::object();
      body["Name"] = trimmed;
      body["UserId"] = server.user_id();
      body["MediaType"] = "Audio";
      body["Ids"] = platform::json::Json::array();
      auto answer = server.send("POST", "/Playlists", {}, &body);
      if (!answer) return fail(std::move(answer.error()));
      // The type is tested first, so an answer that is no object takes end() and ends in the same
      // error as a missing Id.
      const auto id = answer->is_object() ? answer->find("Id") : answer->end();
      if (id == answer->end() || !id->is_string()) return fail(std::string(no_playlist));
      return id->get<std::string>();
    }
    case ext::ServerKind::dlna:
      break;
  }
  return fail("un serveur DLNA n'a pas de playlists");
}

// Overwrites any earlier link. An unknown playlist id matches no row and still answers success.
Result<void> attach(db::Pool& pool, std::int64_t playlist_id, std::int64_t server_id,
                    const std::string& remote_id) {
  auto r = db::Query("UPDATE playlists SET server_id = ?, remote_id = ? WHERE id = ?")
               .bind(server_id)
               .bind(remote_id)
               .bind(playlist_id)
               .run(pool);
  if (!r) return fail(r.error().text());
  return {};
}

Result<std::vector<mapper::playlist::PlaylistTrackView>> tracks_of(db::Pool& pool, std::int64_t playlist_id) {
  auto rules = PlaylistRepository::find_rules(pool, playlist_id);
  if (!rules) return fail("Failed to read playlist : " + rules.error().text());
  if (*rules) {
    // One port serves both calls below: the shared pointer keeps its functions alive if another is
    // installed meanwhile, so check and evaluate belong together.
    const auto port = smart_port();
    // Checked ahead of evaluate so that unreadable rules get their own prefix; the error of
    // evaluate is passed on bare.
    if (auto checked = port->check(**rules); !checked) return fail("Règles illisibles : " + checked.error());
    auto source = PlaylistRepository::source_of(pool, playlist_id);
    if (!source) return fail(source.error().text());
    // No count is given, so a limit written in the rules stands.
    return port->evaluate(pool, **rules, std::nullopt, playlist_id, *source);
  }
  auto items = PlaylistItemRepository::find_all_tracks_by_playlist_id(pool, playlist_id);
  if (!items) return fail("Failed to get playlist tracks : " + items.error().text());
  return std::move(*items);
}

}  // namespace kal::service::playlist
