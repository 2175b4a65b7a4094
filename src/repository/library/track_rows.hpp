#pragma once
// Reading the track records from result rows, by column name (the
// statements that yield them belong to the track lists and maintenance).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/library/library_track.hpp"
#include "mapper/library/track_detail_view.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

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

// The 38 columns named as the TrackListView fields; no defaults: a missing
// column fails, as does a NULL created_at or updated_at.
platform::db::DbResult<mapper::library::TrackListView> track_list_view_from_row(const platform::db::Row& row);

// The same for every row of one statement: the columns are looked up by name
// on the first row and their positions kept for the following ones.
class TrackListViewReader {
 public:
  platform::db::DbResult<void> read(const platform::db::Row& row, mapper::library::TrackListView& out);
  platform::db::DbResult<mapper::library::TrackListView> operator()(const platform::db::Row& row);

 private:
  std::array<int, mapper::library::track_list_view_fields.size()> columns_{};
  bool resolved_ = false;
};

// The 38 columns named as the TrackDetailView fields.
platform::db::DbResult<mapper::library::TrackDetailView> track_detail_view_from_row(const platform::db::Row& row);

// What the catalogue knows of one file path (folder preview, queue).
struct FicheChemin {
  std::string path;
  std::optional<std::string> track_id;  // none for a file without track row
  std::optional<std::string> title;
  std::optional<std::string> artist;  // the track's main artist
  std::optional<double> duration;     // seconds
  std::optional<std::string> thumbnail_path;  // the cached thumbnail, else the album cover
};

// One track under a folder (folder preview).
struct FolderTrackRow {
  std::string path;
  std::optional<std::string> album_id;
  std::optional<std::string> cover;  // the album cover, else the cached thumbnail
  std::optional<std::string> audio_format;
  std::optional<std::int64_t> bits_per_sample;
  std::optional<std::int64_t> sample_rate;
};

// One track of an album without folder, or one row for such an album
// without tracks (album consolidation).
struct AlbumMergeRow {
  std::string album_id;
  std::int64_t library_id = 0;
  std::string title_normalized;
  std::string artist_id;  // the album's owner
  std::optional<std::string> cover_url;
  std::optional<std::string> path;          // the track's file
  std::optional<std::string> track_artist;  // the track's main artist
  std::optional<std::string> tag_album;     // the file's album-artist tag
};

// One track of an album of a mirrored library (remote regrouping and sync).
struct RemoteAlbumRow {
  std::string album_id;
  std::string title_normalized;
  std::optional<std::int64_t> year;
  std::optional<std::string> cover_url;
  std::optional<std::int64_t> disc;
  std::optional<std::int64_t> track;
  std::optional<std::string> tag_album;
};

platform::db::DbResult<FicheChemin> fiche_chemin_from_row(const platform::db::Row& row);
platform::db::DbResult<FolderTrackRow> folder_track_row_from_row(const platform::db::Row& row);
platform::db::DbResult<AlbumMergeRow> album_merge_row_from_row(const platform::db::Row& row);
platform::db::DbResult<RemoteAlbumRow> remote_album_row_from_row(const platform::db::Row& row);

// The album statements behind LibraryAlbumRepository::find_without_dir and
// find_remote_with_tracks. Blocking; the first reading or database error
// ends the call, with no partial list.
// Every album without folder with each of its tracks (or one row when it has
// none), all libraries, the database's order.
platform::db::DbResult<std::vector<AlbumMergeRow>> find_album_merge_rows(platform::db::Executor ex);
// The tracks of the library's albums whose folder begins with `prefix`.
platform::db::DbResult<std::vector<RemoteAlbumRow>> find_remote_album_rows(platform::db::Executor ex,
                                                                           std::int64_t library_id,
                                                                           std::string_view prefix = "remote://");

}  // namespace kal::repository::library
