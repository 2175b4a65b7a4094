#include "core/dlna_server/library/sqlite_provider.hpp"

#include <fmt/core.h>

#include "helper/library/cover_access.hpp"
#include "platform/db/pool.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::core::dlna_server {
namespace {

using repository::library::LibraryAlbumRepository;
using repository::library::LibraryArtistRepository;
using repository::library::LibraryTrackRepository;

// The listings are served by the ContentDirectory's own code.
template <class T>
DlnaResult<T> not_served(std::string_view operation) {
  return std::unexpected(DlnaError::library(fmt::format("{}: not served", operation)));
}

}  // namespace

DlnaResult<std::vector<DlnaLibrary>> SqliteLibraryProvider::list_libraries() {
  return not_served<std::vector<DlnaLibrary>>("list_libraries");
}
DlnaResult<std::vector<DlnaArtist>> SqliteLibraryProvider::list_artists(std::int64_t) {
  return not_served<std::vector<DlnaArtist>>("list_artists");
}
DlnaResult<std::vector<DlnaAlbum>> SqliteLibraryProvider::list_albums(std::int64_t) {
  return not_served<std::vector<DlnaAlbum>>("list_albums");
}
DlnaResult<std::vector<DlnaAlbum>> SqliteLibraryProvider::list_albums_by_artist(std::int64_t,
                                                                                std::string_view) {
  return not_served<std::vector<DlnaAlbum>>("list_albums_by_artist");
}
DlnaResult<std::vector<DlnaTrack>> SqliteLibraryProvider::list_tracks_by_album(std::int64_t,
                                                                               std::string_view) {
  return not_served<std::vector<DlnaTrack>>("list_tracks_by_album");
}
DlnaResult<std::vector<DlnaFolder>> SqliteLibraryProvider::list_root_folders(std::int64_t) {
  return not_served<std::vector<DlnaFolder>>("list_root_folders");
}
DlnaResult<FolderEntries> SqliteLibraryProvider::list_folder_entries(std::int64_t, std::string_view) {
  return not_served<FolderEntries>("list_folder_entries");
}

DlnaResult<std::optional<std::string>> SqliteLibraryProvider::track_path(std::string_view track_id) {
  auto path = LibraryTrackRepository::find_path_by_id(pool_, track_id);
  if (!path)
    return std::unexpected(DlnaError::library(fmt::format("track_path lookup: {}", path.error().text())));
  return std::move(*path);
}

DlnaResult<std::string> SqliteLibraryProvider::cover_path(CoverKind kind, std::string_view id) {
  std::vector<std::optional<std::string>> candidates;
  const auto failed = [&](std::string_view what, const platform::db::DbError& e) -> DlnaResult<std::string> {
    if (e.is_row_not_found())
      return std::unexpected(DlnaError::library(fmt::format("no cover for {} {}", debug_name(kind), id)));
    return std::unexpected(DlnaError::library(fmt::format("cover_path {}: {}", what, e.text())));
  };
  switch (kind) {
    case CoverKind::Artist: {
      auto artist = LibraryArtistRepository::find_artist_view_by_id(pool_, id);
      if (!artist) return failed("artist", artist.error());
      candidates.push_back(std::move(artist->thumbnail_path));
      break;
    }
    case CoverKind::Album: {
      auto album = LibraryAlbumRepository::find_album_by_id(pool_, id);
      if (!album) return failed("album", album.error());
      candidates.push_back(std::move(album->cover_url));
      candidates.push_back(std::move(album->thumbnail_path));
      break;
    }
    case CoverKind::Track: {
      auto track = LibraryTrackRepository::find_track_by_id(pool_, id);
      if (!track) return failed("track", track.error());
      candidates.push_back(std::move(track->thumbnail_path));
      break;
    }
  }
  for (const auto& c : candidates) {
    if (!c || !is_local_picture(*c)) continue;
    if (auto picture = helper::library::readable_picture(*c)) return picture->string();
  }
  return std::unexpected(DlnaError::library(fmt::format("no cover for {} {}", debug_name(kind), id)));
}

std::string SqliteLibraryProvider::language() {
  auto value = repository::settings::SettingsRepository::get(pool_, "language");
  if (!value || !*value) return "fr";
  return std::move(**value);
}

}  // namespace kal::core::dlna_server
