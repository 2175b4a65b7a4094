#pragma once
// Statements on library_tracks and the track lists read from it. Stateless;
// blocking; every error is the database layer's, returned unchanged; nothing
// logs but find_entries_by_paths (see there).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entity/library/library_track.hpp"
#include "mapper/library/search_result.hpp"
#include "mapper/library/track_detail_view.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/db/query.hpp"
#include "repository/library/search_support.hpp"
#include "repository/library/track_rows.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::repository::library {

// The track view select: its 38 columns (named as the TrackListView fields)
// and its join chain. List statements are TRACK_VIEW_SELECT, a line break,
// TRACK_VIEW_FROM and their own clauses.
inline constexpr std::string_view TRACK_VIEW_SELECT =
    "SELECT lt.id AS id, lt.title AS title, lt.title_normalized AS title_normalized, "
    "COALESCE(lt.track_number, lc.track_number) AS track_number, "
    "COALESCE(lt.disc_number, lc.disc_number, 1) AS disc_number, COALESCE(lt.duration, lc.duration) AS duration, "
    "COALESCE(lt.bitrate, lc.bitrate) AS bitrate, COALESCE(lt.sample_rate, lc.sample_rate) AS sample_rate, "
    "lt.play_count AS play_count, lt.last_played_at AS last_played_at, lt.rating AS rating, "
    "lt.favorite AS favorite, lt.tags AS tags, lt.created_at AS created_at, lt.updated_at AS updated_at, "
    "lf.path AS path, lf.filename AS filename, lf.extension AS extension, lf.size AS size, lf.status AS status, "
    "lf.is_available AS is_available, lf.error_message AS error_message, a.id AS artist_id, "
    "lat.id AS library_artist_id, a.name AS artist, la.id AS album_id, la.title AS album, "
    "lc.album_artist AS album_artist, lc.year AS year, lc.genre AS genre, lc.bits_per_sample AS bits_per_sample, "
    "lc.channels AS channels, lc.audio_format AS audio_format, lc.mime_type AS mime_type, "
    "lc.file_size AS file_size, lc.extra_tags AS extra_tags, lc.thumbnail_path AS thumbnail_path, "
    "lc.last_scanned_at AS last_scanned_at";
inline constexpr std::string_view TRACK_VIEW_FROM =
    "FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "LEFT JOIN library_albums la ON la.id = lt.library_album_id "
    "LEFT JOIN artists a ON a.id = lt.artist_id "
    "LEFT JOIN library_artists lat ON lat.artist_id = a.id AND lat.library_id = lt.library_id";

// The values of a new track row, named after the columns they fill.
struct LibraryTrackCreate {
  std::int64_t library_id = 0;
  std::string file_id;
  std::optional<std::int64_t> cache_id;
  std::optional<std::string> artist_id;
  std::optional<std::string> library_album_id;
  std::string title;
  std::string title_normalized;
  std::optional<std::int32_t> track_number;
  std::int32_t disc_number = 1;
  std::optional<std::string> tags;  // AudioTags JSON
  std::optional<double> duration;
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> sample_rate;
  std::optional<double> rating;
};

// What a new track row copies or derives from the rows it names, given by a
// caller that holds them (the list keys of track_list_keys.hpp; the cache
// entry's genre, format, bits, rate, album artist and credit keys; the
// file's size, extension and path), so that its insert reads no other row.
struct TrackRowKeys {
  std::optional<std::string> sort_artist;
  std::optional<std::string> sort_album;
  std::optional<std::string> title_lower;
  std::optional<std::string> artist_lower;
  std::optional<std::string> album_lower;
  std::optional<std::string> composer;
  std::optional<std::string> composer_lower;
  std::optional<std::string> title_folded;
  std::optional<std::string> artist_folded;
  std::optional<std::string> album_folded;
  std::optional<std::string> composer_folded;
  std::optional<std::string> cache_genre;
  std::optional<std::string> cache_audio_format;
  std::optional<std::int32_t> cache_bits_per_sample;
  std::optional<std::int32_t> cache_sample_rate;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> file_extension;
  std::optional<std::string> file_path;
  std::optional<std::string> cache_album_artist;
  std::optional<std::string> credit_lower;
  std::optional<std::string> credit_folded;
};

// The optional filters of the library track list, all combinable.
struct TrackFilters {
  std::optional<std::string> search{};  // title, main artist or album contains it, any letter case
  bool missing_cover = false;         // no cached thumbnail
  std::optional<std::string> quality{};  // "hires", "lossless"; anything else: no condition
  bool favorites = false;              // liked by the library's profile
  std::optional<std::string> genre{};  // cache genre equal to it, any letter case
};

// The WHERE fragments of the filters. Every fragment is fixed text; the
// values (pattern, genre) are bound by the caller: the pattern three times
// when searching, then the genre when given. The favorites fragment reads
// the library id as ?1: the statement's first parameter must be it.
// The optional joins of the list statements beyond library_tracks and
// library_files, as a mask: those the fragments read. Each joins on a unique
// key, so leaving an unread one out changes no count and no order.
enum ListJoin : unsigned { join_cache = 1, join_album = 2, join_artist = 4, join_file = 8 };

struct FilterClauses {
  std::string search_clause;           // empty without a search text
  std::optional<std::string> pattern;  // LIKE pattern on the kal_fold keys (search_patterns)
  std::optional<std::string> lower_pattern;  // on the kal_lower forms too, when the search has one
  std::string other_clauses;           // empty without filters
  unsigned joins = 0;                  // ListJoin mask
};

// Search: search_patterns of the text ("%" and "_" are wildcards), the
// folded pattern compared with the kal_fold keys of title, artist name and
// album title, the lower one (when the text holds "_") with their kal_lower
// forms too. Genre: kal_lower on both sides.
FilterClauses filter_clauses(const std::optional<std::string>& search, bool missing_cover,
                             const std::optional<std::string>& quality, const std::optional<std::string>& genre,
                             bool favorites);

// The ORDER BY expression of a sort key and its bound value. Unknown keys
// (the comparison is exact) give the default order; "tag:custom:NAME" sorts
// by the first custom tag of that name, "tag:FIELD" by the tag member, both
// through bound values.
struct SortOrder {
  std::string expression;
  std::optional<std::string> parameter;
  unsigned joins = 0;  // ListJoin mask
  bool is_default = false;  // the default order (artist, album, disc, track)
  // A key kept on the track row with an index of its order (the main
  // artist's name, the album title, the quality): pages pick row ids; ties
  // that the order leaves, in row order.
  bool row_key = false;
  // A key the search index holds too (artist, album).
  bool in_search_index = false;
  // Keys after the expression that take its direction too (the album of the
  // artist order), then keys that stay ascending either way (the disc, track
  // and path inside an album).
  std::vector<std::string_view> groups;
  std::string_view within;
};
SortOrder sort_order(const std::optional<std::string>& sort_by);
// The ORDER BY terms of `order` in the direction `direction` ("ASC" or "DESC").
std::string order_terms(const SortOrder& order, std::string_view direction);
// "DESC" for exactly "desc", otherwise "ASC".
std::string_view sort_direction(const std::optional<std::string>& sort_dir);

// The ASCII letter (A to Z) or "#" under which a first character files.
std::string index_letter(std::string_view first_character);

struct LibraryTrackRepository {
  using LibraryTrack = entity::library::LibraryTrack;
  using TrackListView = mapper::library::TrackListView;
  using TrackDetailView = mapper::library::TrackDetailView;
  using PaginatedTracks = mapper::library::PaginatedTracks;
  using LetterOffset = mapper::library::LetterOffset;
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Inserts the track with a new time-ordered (version 7) UUID id (play
  // count 0, not favourite, both dates now); when the library has a track
  // for that file already, it is returned unchanged (the input and the new
  // id are dropped, no counter moves). Runs on the caller's connection or
  // transaction.
  // `inserted`, when given, tells whether a row was inserted.
  static DbResult<LibraryTrack> insert_library_track(platform::db::Executor ex, const LibraryTrackCreate& track,
                                                     bool* inserted = nullptr);
  // The same for a file row that has no track yet: the row comes from the
  // input, only its two dates are read back.
  static DbResult<LibraryTrack> insert_new_library_track(platform::db::Executor ex, const LibraryTrackCreate& track);
  // The same with the copied and derived values given: they must be what
  // the stored rows hold (the insert above reads them from there).
  static DbResult<LibraryTrack> insert_new_library_track(platform::db::Executor ex, const LibraryTrackCreate& track,
                                                         const TrackRowKeys& keys);
  // Sets the main artist; an unknown track id changes nothing; updated_at and
  // the artist counters are left as they are.
  static DbResult<void> set_artist(platform::db::Executor ex, std::string_view track_id, std::string_view artist_id);
  // Recompute the list keys (track_list_keys.hpp) of one track, of the tracks
  // of an album, of every track of a library, from what their rows hold now:
  // after a write that changed a title, an artist, an album or the tags
  // without going through insert_library_track or refresh_library_track.
  static DbResult<void> refresh_list_keys(platform::db::Executor ex, std::string_view track_id);
  static DbResult<void> refresh_list_keys_of_album(platform::db::Executor ex, std::string_view album_id);
  static DbResult<void> refresh_list_keys_of_library(platform::db::Executor ex, std::int64_t library_id);
  // The views of these tracks in the database's order (one statement, one
  // parameter per id: at most 32,766 ids); missing ids are left out. No ids:
  // no statement, an empty list.
  static DbResult<std::vector<TrackListView>> find_views_by_ids(platform::db::Executor ex,
                                                                std::span<const std::string> ids);
  // The views of the tracks whose file has one of `paths`, in no defined
  // order; the paths are bound as one JSON text, however many there are.
  static DbResult<std::vector<TrackListView>> find_views_by_paths(platform::db::Executor ex,
                                                                  std::span<const std::string> paths);
  // The view of the file's track, or nothing.
  static DbResult<std::optional<TrackListView>> find_track_view_by_file_id(platform::db::Executor ex,
                                                                           std::string_view file_id);
  // The views of the tracks of these files, as find_track_view_by_file_id
  // gives them one by one: (file id, view) for each file with a track row,
  // the first row of a file only; a row that cannot be read is left out, as
  // a file without a row. One statement per 256 ids, the list padded with
  // NULLs to 8, 64 or 256 values so that few texts are cached.
  static DbResult<std::vector<std::pair<std::string, TrackListView>>> find_track_views_by_file_ids(
      platform::db::Executor ex, std::span<const std::string> file_ids);
  // The whole library, tags left out (NULL), ordered by artist, album, disc
  // and track number (bytewise), ties by main artist id, cache entry, album
  // id, sample rate, last play and row. Read in one read transaction: the
  // side tables once, the sort keys, then the rows in order. `on_row` gets
  // each row as it is read and answers false to stop; the rows are never
  // all held at once (their keys and the library's files are).
  static DbResult<void> for_each_track_of_library(platform::db::Pool& pool, std::int64_t library_id,
                                                  platform::db::FunctionRef<bool(const TrackListView&)> on_row);
  // The same rows by reference, valid for the call of `on_row` only.
  static DbResult<void> for_each_track_row_of_library(
      platform::db::Pool& pool, std::int64_t library_id,
      platform::db::FunctionRef<bool(const mapper::library::TrackListRowRef&)> on_row);
  // The same rows in one read of the track rows, in no order: `on_row` gets
  // each (valid for that call) and answers false to stop; answers the list's
  // order as the numbers of those calls (the first is 0), none once stopped.
  // Only the rows' keys and the side tables are held.
  static DbResult<std::vector<std::uint32_t>> read_tracks_of_library(
      platform::db::Pool& pool, std::int64_t library_id,
      platform::db::FunctionRef<bool(const mapper::library::TrackListRowRef&)> on_row);
  static DbResult<std::vector<TrackListView>> find_tracks_by_library(platform::db::Pool& pool,
                                                                     std::int64_t library_id);
  // The number of the library's tracks (an index count).
  static DbResult<std::int64_t> count_tracks_of_library(platform::db::Executor ex, std::int64_t library_id);
  // One page and the total of the filtered list, both read in one read
  // transaction (a deferred BEGIN), so they agree. `limit` and `offset` go
  // to the database unchanged (a negative limit is no limit). Either
  // statement's failure is the call's.
  static DbResult<PaginatedTracks> find_tracks_paginated(platform::db::Pool& pool, std::int64_t library_id,
                                                         std::int64_t offset, std::int64_t limit,
                                                         const std::optional<std::string>& sort_by,
                                                         const std::optional<std::string>& sort_dir,
                                                         const TrackFilters& filters);
  // Where each initial letter begins in the filtered list sorted by
  // normalised title in the direction `sort_dir`.
  static DbResult<std::vector<LetterOffset>> find_title_letter_offsets(platform::db::Executor ex,
                                                                       std::int64_t library_id,
                                                                       const std::optional<std::string>& sort_dir,
                                                                       const TrackFilters& filters);
  // Mixes, the genre and year lists, tag texts, locations, plays and ratings
  // (library_track_browse.cpp).
  // A shuffled mix of the library's tracks of one kind: "genre" (cache
  // genre equal to `genre` in Unicode lower case), "annee", "decennie" (the
  // ten years from `decennie`; both on the album's year, else the cache
  // year's first four characters), "hires" (over 16 bits or 48 kHz),
  // "oublies" (never played or not for six months), "hasard". `limit` is
  // held to 1..200; at most max(3, ceil(n / artists sampled)) tracks per
  // main artist; tracks without one are always kept. An unknown kind, or one
  // without its value, gives no tracks and runs no statement. The sample is
  // chosen over narrow rows and then read in full, in one read transaction.
  static DbResult<std::vector<TrackListView>> find_mix_tracks(platform::db::Pool& pool, std::int64_t library_id,
                                                              std::string_view kind,
                                                              const std::optional<std::string>& genre,
                                                              std::optional<std::int64_t> decennie,
                                                              std::optional<std::int64_t> annee, std::int64_t limit);
  // Every track whose cache genre equals `genre` in Unicode lower case, by
  // album title (no album first), disc and track number.
  static DbResult<std::vector<TrackListView>> find_tracks_by_genre(platform::db::Executor ex, std::int64_t library_id,
                                                                   std::string_view genre);
  // Every track whose year (as for the mixes) lies in debut..fin, by album
  // title, album id, disc and track number.
  static DbResult<std::vector<TrackListView>> find_tracks_by_years(platform::db::Executor ex, std::int64_t library_id,
                                                                   std::int64_t debut, std::int64_t fin);
  // Hands each non-null tags text of the library to `on_tags` as it is read
  // (the view is valid for that call only); the texts are never all held.
  static DbResult<void> find_tags_json(platform::db::Executor ex, std::int64_t library_id,
                                       platform::db::FunctionRef<void(std::string_view)> on_tags);
  // The tracks of these file paths in every library, in the database's
  // order: one statement, one parameter per path (more than the database
  // allows fail). No paths: no statement.
  static DbResult<std::vector<entity::library::TrackLocation>> find_locations(platform::db::Executor ex,
                                                                              std::span<const std::string> paths);
  // One more play, now, for every track of every library whose file has
  // exactly this path; the number of tracks counted.
  static DbResult<std::uint64_t> count_play(platform::db::Executor ex, std::string_view path);
  struct PlayCounters {
    std::int64_t play_count = 0;
    std::optional<std::string> last_played_at;  // as stored
  };
  // The counters of the first track the database finds for this path.
  static DbResult<std::optional<PlayCounters>> find_play_counters(platform::db::Executor ex, std::string_view path);
  // Stores the rating (null clears it) and stamps updated_at; an unknown id
  // changes nothing.
  static DbResult<void> set_rating(platform::db::Executor ex, std::string_view track_id, std::optional<double> rating);
  // The file path of the track, or nothing (no track, or no file row).
  static DbResult<std::optional<std::string>> find_path_by_id(platform::db::Executor ex, std::string_view track_id);

  // One track in full, whatever its library; the row-not-found error when no
  // track (with its file row) has exactly this id.
  static DbResult<TrackDetailView> find_track_by_id(platform::db::Executor ex, std::string_view id);

  // The settings import's index: every track of every library with its
  // file's path, its title and the names of its artist and album (none when
  // not linked), in the database's order.
  struct TrackRef {
    std::string id;
    std::string path;
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
  };
  static DbResult<std::vector<TrackRef>> find_all_refs(platform::db::Executor ex);

  // Track lists by one key (album, artist, folder, path): the track view's
  // rows in the statement's order, nothing matching is an empty list.

  // The album's tracks in the library by disc number, then track number
  // (the cache's numbers as fallbacks, disc 1 when neither has one), then path.
  static DbResult<std::vector<TrackListView>> find_all_tracks_album_by_library_id(platform::db::Executor ex,
                                                                                  std::int64_t library_id,
                                                                                  std::string_view album_id);
  // The tracks of the library whose main artist is the artist or that credit
  // it, each once, by album title (no album first), then the track's own
  // disc and track numbers.
  static DbResult<std::vector<TrackListView>> find_tracks_by_artist_id(platform::db::Executor ex,
                                                                       std::int64_t library_id,
                                                                       std::string_view artist_id);
  // One page of the same tracks; a credit in another library still brings a
  // track of this library in. `limit` and `offset` go to the database
  // unchanged (a negative limit is no limit).
  static DbResult<std::vector<TrackListView>> find_tracks_view_by_artist_id_paginated(
      platform::db::Executor ex, std::int64_t library_id, std::string_view artist_id, std::int64_t limit,
      std::int64_t offset);
  // How many tracks the page's statement can list, counted on library_tracks
  // alone (a track without its file row counts).
  static DbResult<std::int64_t> count_tracks_by_artist_id(platform::db::Executor ex, std::int64_t library_id,
                                                          std::string_view artist_id);
  // The tracks whose file the library records under that folder row, by path.
  static DbResult<std::vector<TrackListView>> find_tracks_by_dir_id(platform::db::Executor ex,
                                                                    std::int64_t library_id,
                                                                    std::string_view dir_id);
  // The tracks whose stored path begins with `path`, its trailing "/" and
  // "\" taken off, followed by either separator; by path. Case-sensitive,
  // no pattern characters.
  static DbResult<std::vector<TrackListView>> find_tracks_under_path(platform::db::Executor ex,
                                                                     std::int64_t library_id,
                                                                     std::string_view path);
  // What the catalogue knows of these paths, in one library or (none) in
  // every library, by path; the first row read for a path stays. Statements
  // of at most 400 paths; a failing one is reported on standard error and
  // left out, so this never fails. No paths: no statement.
  static std::unordered_map<std::string, FicheChemin> find_entries_by_paths(
      platform::db::Executor ex, std::optional<std::int64_t> library_id, std::span<const std::string> paths);
  // The library's tracks whose path starts with `prefix` (compared by
  // characters), by path.
  static DbResult<std::vector<FolderTrackRow>> find_under_prefix(platform::db::Executor ex, std::int64_t library_id,
                                                                 std::string_view prefix);
  // The global search's tracks: up to `limit` whose title or cache artist
  // credit matches `patterns` (search_support), in the libraries that
  // search_support's library_filter keeps, with the credit as subtitle and
  // the file's path; no order.
  static DbResult<std::vector<mapper::library::SearchResult>> search(platform::db::Executor ex,
                                                                     const SearchPatterns& patterns,
                                                                     std::int64_t limit,
                                                                     std::optional<std::int64_t> source,
                                                                     std::int64_t profil_id);

  // Every track of the library (of every library without an id) with its
  // cache row's artist credit (none without a cache row), in the database's
  // order: one statement.
  static DbResult<std::vector<entity::library::TrackArtistTagRow>> find_artist_tags(
      platform::db::Executor ex, std::optional<std::int64_t> library_id);
};

// The values a rescan of a changed file rewrites on its stored track row.
struct LibraryTrackRefresh {
  std::optional<std::int64_t> cache_id;
  std::optional<std::string> artist_id;
  std::optional<std::string> library_album_id;
  std::string title;
  std::string title_normalized;
  std::optional<std::int32_t> track_number;
  std::int32_t disc_number = 1;
  std::optional<std::string> tags;
  std::optional<double> duration;
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> sample_rate;
  std::optional<double> rating;
};

// Rewrites those columns where they differ from `stored` (the row as last
// read) and stamps updated_at; id, play count, favourite, last play and
// creation date stay. An unknown id changes nothing.
platform::db::DbResult<void> refresh_library_track(platform::db::Executor ex,
                                                   const entity::library::LibraryTrack& stored,
                                                   const LibraryTrackRefresh& values);
// The same for the track of that id, read first.
platform::db::DbResult<void> refresh_library_track(platform::db::Executor ex, std::string_view track_id,
                                                   const LibraryTrackRefresh& values);

}  // namespace kal::repository::library
