#pragma once
// Statements on the table track_liked: one like per profile and path.
// Stateless; blocking; one statement each; errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "entity/playlist/playlist.hpp"
#include "entity/playlist/playlist_export.hpp"
#include "mapper/playlist/playlist_track_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::playlist {

struct TrackLikedRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Newest like first, with what the tag cache knows of each path: of
  // `source_id`, or without one of this computer and every enabled server.
  static DbResult<std::vector<mapper::playlist::TrackLikedView>> find_all_by_profile(
      platform::db::Executor ex, std::int64_t profil_id, std::optional<std::int64_t> source_id);
  // The stored like of (path, profile): new, or the one already there,
  // unchanged.
  static DbResult<entity::playlist::TrackLiked> insert_track_liked(
      platform::db::Executor ex, std::string_view path, std::int64_t profil_id,
      std::optional<std::int64_t> library_cache_id, std::int64_t source_id);
  static DbResult<void> delete_track_liked(platform::db::Executor ex, std::string_view path,
                                           std::int64_t profil_id);
  // The settings export's references of the profile's likes, oldest first
  // (then by id): the stored path with what its cache entry holds, null
  // without one.
  static DbResult<std::vector<entity::playlist::ExportTrackRef>> track_refs(platform::db::Executor ex,
                                                                            std::int64_t profil_id);
};

}  // namespace kal::repository::playlist
