#pragma once
// Reading the track records from result rows, by column name (the
// statements that yield them belong to the track lists and maintenance).
#include "entity/library/library_track.hpp"
#include "platform/db/error.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

// Every column of library_tracks; a NULL disc_number reads 0.
platform::db::DbResult<entity::library::LibraryTrack> library_track_from_row(const platform::db::Row& row);
// Columns path, library_id, library_track_id, artist_id, library_album_id.
platform::db::DbResult<entity::library::TrackLocation> track_location_from_row(const platform::db::Row& row);
// Columns id, library_id, artist_id, artist.
platform::db::DbResult<entity::library::TrackArtistTagRow> track_artist_tag_row_from_row(
    const platform::db::Row& row);

}  // namespace kal::repository::library
