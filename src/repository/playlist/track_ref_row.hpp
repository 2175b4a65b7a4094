#pragma once
// The track reference of a settings export read from a result row whose
// columns are, in order, path, title, artist, album and duration.
#include "entity/playlist/playlist_export.hpp"
#include "platform/db/error.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::playlist {

inline platform::db::DbResult<entity::playlist::ExportTrackRef> track_ref_from_row(
    const platform::db::Row& row) {
  entity::playlist::ExportTrackRef ref;
  if (auto r = decode(row, 0, ref.path); !r) return platform::db::fail(std::move(r.error()));
  if (auto r = decode(row, 1, ref.title); !r) return platform::db::fail(std::move(r.error()));
  if (auto r = decode(row, 2, ref.artist); !r) return platform::db::fail(std::move(r.error()));
  if (auto r = decode(row, 3, ref.album); !r) return platform::db::fail(std::move(r.error()));
  if (auto r = decode(row, 4, ref.duration); !r) return platform::db::fail(std::move(r.error()));
  return ref;
}

}  // namespace kal::repository::playlist
