/*
 * Collects the database's settings and profiles into an ExportBundle, renders it as JSON text and
 * writes that to disk. export_to runs these steps in order and stops at the first error, so the
 * target file is touched last. For each profile, collect reads the playlists and the liked tracks
 * by the row's database id; the ids serve these lookups and do not enter the bundle.
 */
#include "service/export/export_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "helper/files/atomic_write.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/text.hpp"
#include "platform/shell/context.hpp"
#include "repository/playlist/playlist_item_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "repository/playlist/track_liked_repository.hpp"
#include "repository/profil/profil_repository.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::service::export_::export_service {
namespace {

namespace db = platform::db;
using platform::json::Json;
using repository::playlist::PlaylistItemRepository;
using repository::playlist::PlaylistRepository;
using repository::playlist::TrackLikedRepository;

// Counts what the bundle holds; `path` and `bytes` keep their defaults until export_to has written
// the file. Two playlists of 3 and 2 references give playlists 2 and tracks 5, and a track listed
// in both counts twice.
ExportSummary summary_of(const ExportBundle& bundle) {
  ExportSummary s;
  s.settings = bundle.settings.size();
  s.profils = bundle.profils.size();
  for (const ExportProfil& p : bundle.profils) {
    s.playlists += p.playlists.size();
    s.liked += p.liked.size();
    for (const BundlePlaylist& playlist : p.playlists) s.tracks += playlist.tracks.size();
  }
  return s;
}

}  // namespace

std::string app_version() {
  return platform::shell::program_identity().version;
}

std::string exported_at(std::chrono::sys_time<std::chrono::nanoseconds> now) {
  return platform::json::format_datetime_offset(now);
}

db::DbResult<std::vector<BundlePlaylist>> collect_playlists(db::Pool& pool, std::int64_t profil_id) {
  auto rows = PlaylistRepository::find_export_rows(pool, profil_id);
  if (!rows) return db::fail(std::move(rows.error()));
  std::vector<BundlePlaylist> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    // Runs one more query per playlist. The entry is added after it succeeds, and an error drops
    // the playlists gathered so far.
    auto refs = PlaylistItemRepository::track_refs(pool, row.id);
    if (!refs) return db::fail(std::move(refs.error()));
    BundlePlaylist& entry = out.emplace_back();
    ExportPlaylist& p = entry.playlist;
    p.name = std::move(row.name);
    p.description = std::move(row.description);
    p.color = std::move(row.color);
    p.icon = std::move(row.icon);
    p.position = row.position;
    p.rules = std::move(row.rules);
    p.is_mix = row.is_mix;
    p.pinned = row.pinned;
    // The references go beside the playlist, where playlist_json looks for them, and not into
    // `p.tracks`.
    entry.tracks = std::move(*refs);
  }
  return out;
}

db::DbResult<std::vector<ExportTrackRef>> collect_liked(db::Pool& pool, std::int64_t profil_id) {
  return TrackLikedRepository::track_refs(pool, profil_id);
}

db::DbResult<ExportBundle> collect(db::Pool& pool) {
  ExportBundle bundle;
  // Taken before the first query, so the stamp marks the start of the reading and not the moment
  // the file is written.
  bundle.exported_at = exported_at(std::chrono::system_clock::now());
  bundle.app_version = app_version();
  auto settings = repository::settings::SettingsRepository::get_all(pool);
  if (!settings) return db::fail(std::move(settings.error()));
  bundle.settings = std::move(*settings);
  std::sort(bundle.settings.begin(),
            bundle.settings.end());  // byte order of the keys, whatever the collation
  auto profils = repository::profil::ProfilRepository::find_all_for_export(pool);
  if (!profils) return db::fail(std::move(profils.error()));
  bundle.profils.reserve(profils->size());
  for (auto& row : *profils) {
    ExportProfil& p = bundle.profils.emplace_back();
    p.name = std::move(row.name);
    p.color = std::move(row.color);
    p.avatar = std::move(row.avatar);
    p.bio = std::move(row.bio);
    p.role = std::string(entity::profil::role_text(row.role));
    // `row.id` is still valid here: the moves above took other members of the row.
    auto playlists = collect_playlists(pool, row.id);
    if (!playlists) return db::fail(std::move(playlists.error()));
    p.playlists = std::move(*playlists);
    auto liked = collect_liked(pool, row.id);
    if (!liked) return db::fail(std::move(liked.error()));
    p.liked = std::move(*liked);
  }
  return bundle;
}

Result<std::string> render(const ExportBundle& bundle) {
  try {
    // The third argument keeps "é" as UTF-8 instead of an escape. The strict handler throws on
    // malformed UTF-8 rather than writing replacement characters; the catch below turns that into
    // an error result, so no exception reaches the caller.
    return to_json_value(bundle).dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return fail("Sérialisation : " + platform::json::exception_text(e));
  }
}

Result<ExportSummary> export_to(db::Pool& pool, const std::filesystem::path& path) {
  auto bundle = collect(pool);
  if (!bundle) return fail("Lecture des données : " + bundle.error().text());
  ExportSummary summary = summary_of(*bundle);
  auto text = render(*bundle);
  if (!text) return fail(std::move(text.error()));
  // A view of the storage of `text`, not a copy: `text` must stay alive and unchanged until the
  // write returns.
  const auto bytes = std::as_bytes(std::span(text->data(), text->size()));
  auto written = helper::files::write_file_atomic(
      path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
      helper::files::Existing::replace);
  if (!written) return fail(fmt::format("Écriture de {} : {}", path.string(), written.error().message));
  summary.path = path.string();
  // Counts bytes, not characters: "é" adds 2.
  summary.bytes = text->size();
  return summary;
}

}  // namespace kal::service::export_::export_service
