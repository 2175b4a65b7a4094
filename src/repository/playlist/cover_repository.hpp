#pragma once
// The covers behind the sidebar's mosaics: the profile's playlists, and the
// covers of a playlist's items, of tracks by id, of the liked tracks and of
// the recently played ones. A track's cover is its album's cover_url when
// not empty, else its cache row's thumbnail path; tracks with neither give
// none. Stateless; blocking; one statement each on the executor given;
// errors are the database layer's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::playlist {

namespace cover_repository {

// The statement tail that keeps rows of `alias` to one source: " AND
// <alias>.source_id = <id>" with the id written in decimal, or without one
// this computer's (0) and the enabled media servers'.
std::string source_filter(std::string_view alias, std::optional<std::int64_t> source_id);

}  // namespace cover_repository

// A playlist shown in the sidebar; rules only for a smart one with rules.
struct SidebarPlaylist {
  std::int64_t id = 0;
  std::optional<std::string> rules;
};

// The cover of one library track.
struct TrackCover {
  std::string library_track_id;
  std::string cover;
};

struct CoverRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The profile's playlists that are not mixes, of `source_id` or without
  // one of source 0 and the enabled media servers; in no set order.
  static DbResult<std::vector<SidebarPlaylist>> sidebar_playlists(platform::db::Executor ex,
                                                                  std::int64_t profil_id,
                                                                  std::optional<std::int64_t> source_id);
  // The covers of the playlist's first 200 items (by sort index, then id),
  // in that order; items without a cover give none.
  static DbResult<std::vector<std::string>> of_playlist(platform::db::Executor ex, std::int64_t playlist_id);
  // The tracks of `ids` that have a cover, in no set order; none for no id.
  static DbResult<std::vector<TrackCover>> of_tracks(platform::db::Executor ex,
                                                     std::span<const std::string> ids);
  // The covers of the profile's 200 newest likes with a cover whose path is
  // a library file, newest first; of the source as sidebar_playlists.
  static DbResult<std::vector<std::string>> of_liked(platform::db::Executor ex, std::int64_t profil_id,
                                                     std::optional<std::int64_t> source_id);
  // The same over the profile's recently played files, last played first.
  static DbResult<std::vector<std::string>> of_recent(platform::db::Executor ex, std::int64_t profil_id,
                                                      std::optional<std::int64_t> source_id);
};

}  // namespace kal::repository::playlist
