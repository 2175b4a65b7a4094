/*
 * Builds the sidebar's cover mosaics, one record per collection. A playlist with rules gets its
 * covers through the smart engine, one without gets them from its items, and the liked and recent
 * collections have queries of their own. Each list then passes through distinct, which cuts it to
 * the few covers shown.
 */
#include "commands/playlist/sidebar_command.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/json/json.hpp"
#include "repository/playlist/cover_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "service/playlist/smart_port.hpp"

namespace kal::commands::playlist {

namespace {

using repository::playlist::CoverRepository;

constexpr std::size_t mosaic_size = 4;
// Bounds how many of the engine's tracks have their covers looked up for one mosaic.
constexpr std::size_t smart_tracks = 200;

}  // namespace

void to_json(nlohmann::ordered_json& json, const CollectionCovers& c) {
  json = nlohmann::ordered_json::object();
  json["key"] = c.key;
  // Set explicitly because the loop adds nothing for an empty list, and the key would then be
  // missing.
  json["covers"] = nlohmann::ordered_json::array();
  for (const auto& cover : c.covers) json["covers"].push_back(cover);
}

std::vector<std::string> distinct(std::vector<std::string> covers) {
  std::vector<std::string> out;
  out.reserve(std::min(covers.size(), mosaic_size));
  for (std::string& cover : covers) {
    // A linear search is enough, since `out` never holds more than four texts. Covers a, a, b, c,
    // a, d, e give a, b, c, d.
    if (std::find(out.begin(), out.end(), cover) != out.end()) continue;
    out.push_back(std::move(cover));
    if (out.size() == mosaic_size) break;
  }
  return out;
}

std::vector<std::string> smart_covers(platform::db::Pool& pool, std::int64_t playlist_id,
                                      std::string_view rules) {
  const auto port = service::playlist::smart_port();
  if (!port->check(rules)) return {};
  const auto source = repository::playlist::PlaylistRepository::source_of(pool, playlist_id);
  if (!source) return {};
  // No limit override is passed. The cut to smart_tracks happens below, once the engine has
  // returned its whole result.
  auto found = port->evaluate(pool, rules, std::nullopt, playlist_id, *source);
  if (!found) return {};
  std::vector<std::string> ids;
  ids.reserve(std::min(found->size(), smart_tracks));
  for (auto& track : *found) {
    if (ids.size() == smart_tracks) break;
    ids.push_back(std::move(track.library_track_id));
  }
  if (ids.empty()) return {};
  auto rows = CoverRepository::of_tracks(pool, ids);
  if (!rows) return {};
  // The cover rows are indexed by track id so that the walk over `ids` can restore the engine's
  // order. If an id came twice, emplace would keep its first cover.
  std::unordered_map<std::string, std::string> cover_of;
  cover_of.reserve(rows->size());
  for (auto& row : *rows) cover_of.emplace(std::move(row.library_track_id), std::move(row.cover));
  std::vector<std::string> covers;
  for (const auto& id : ids)
    if (const auto it = cover_of.find(id); it != cover_of.end()) covers.push_back(it->second);
  // May still hold repeats, for instance several tracks of one album; the caller removes them.
  return covers;
}

// A failed cover query for a plain playlist, the likes or the recent files ends the whole call. A
// smart playlist that fails only gets an empty list, so one set of bad rules does not cost the
// sidebar its other mosaics.
Result<std::vector<CollectionCovers>> get_sidebar_covers(const state::AppState& state, std::int64_t profil_id,
                                                         std::optional<std::int64_t> source_id) {
  auto& pool = *state.pool;
  auto playlists = CoverRepository::sidebar_playlists(pool, profil_id, source_id);
  if (!playlists) return fail("Playlists : " + playlists.error().text());
  std::vector<CollectionCovers> out;
  // Two more places for the liked and recent records added after the loop.
  out.reserve(playlists->size() + 2);
  for (const auto& playlist : *playlists) {
    std::vector<std::string> covers;
    if (playlist.rules) {
      covers = smart_covers(pool, playlist.id, *playlist.rules);
    } else {
      auto items = CoverRepository::of_playlist(pool, playlist.id);
      if (!items) return fail("Pochettes : " + items.error().text());
      covers = std::move(*items);
    }
    out.push_back({"playlist:" + std::to_string(playlist.id), distinct(std::move(covers))});
  }
  auto liked = CoverRepository::of_liked(pool, profil_id, source_id);
  if (!liked) return fail("Pochettes : " + liked.error().text());
  out.push_back({"liked", distinct(std::move(*liked))});
  auto recent = CoverRepository::of_recent(pool, profil_id, source_id);
  if (!recent) return fail("Pochettes : " + recent.error().text());
  out.push_back({"recent", distinct(std::move(*recent))});
  return out;
}

}  // namespace kal::commands::playlist
