#include "service/playlist/playlist_service.hpp"

#include "core/subsonic/client_text.hpp"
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

std::optional<std::pair<std::int64_t, std::string>> remote_of(db::Pool& pool, std::int64_t playlist_id) {
  using Remote = std::pair<std::optional<std::int64_t>, std::optional<std::string>>;
  auto row = db::Query("SELECT server_id, remote_id FROM playlists WHERE id = ?")
                 .bind(playlist_id)
                 .fetch_optional<Remote>(pool, [](const db::Row& r) -> db::DbResult<Remote> {
                   auto server = r.get<std::optional<std::int64_t>>(0);
                   if (!server) return db::fail(std::move(server.error()));
                   auto remote = r.get<std::optional<std::string>>(1);
                   if (!remote) return db::fail(std::move(remote.error()));
                   return Remote(*server, std::move(*remote));
                 });
  if (!row || !*row || !(*row)->first || !(*row)->second) return std::nullopt;
  return std::pair(*(*row)->first, std::move(*(*row)->second));
}

Result<std::string> create_on_server(db::Pool& pool, std::int64_t server_id, std::string_view name) {
  namespace ext = external_server;
  constexpr std::string_view no_playlist = "le serveur n'a pas rendu la playlist créée";
  auto client = ext::server_port()->server(pool, server_id);
  if (!client) return fail(std::move(client.error()));
  if (!*client) return fail("serveur inconnu");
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
      const auto id = answer->is_object() ? answer->find("Id") : answer->end();
      if (id == answer->end() || !id->is_string()) return fail(std::string(no_playlist));
      return id->get<std::string>();
    }
    case ext::ServerKind::dlna:
      break;
  }
  return fail("un serveur DLNA n'a pas de playlists");
}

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
    const auto port = smart_port();
    if (auto checked = port->check(**rules); !checked) return fail("Règles illisibles : " + checked.error());
    auto source = PlaylistRepository::source_of(pool, playlist_id);
    if (!source) return fail(source.error().text());
    return port->evaluate(pool, **rules, std::nullopt, playlist_id, *source);
  }
  auto items = PlaylistItemRepository::find_all_tracks_by_playlist_id(pool, playlist_id);
  if (!items) return fail("Failed to get playlist tracks : " + items.error().text());
  return std::move(*items);
}

}  // namespace kal::service::playlist
