#include "service/playlist/playlist_service.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/playlist/playlist_item_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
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
