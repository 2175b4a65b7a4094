// The track lists by album, artist, folder and path of LibraryTrackRepository.
#include <string>

#include "platform/db/query.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::TrackListView;

namespace {

std::string track_view(std::string_view clauses) {
  std::string sql(TRACK_VIEW_SELECT);
  sql += "\n";
  sql += TRACK_VIEW_FROM;
  sql += "\n";
  sql += clauses;
  return sql;
}

// Without statistics the planner takes the library index for any equality
// on library_id, reading every track of the library: the unary plus keeps
// it on the album, folder, artist or path lookup.

// disc_number and track_number are the result columns, with the cache's
// numbers as fallbacks; the path settles tracks sharing both.
const std::string& album_sql() {
  static const std::string sql = track_view(
      "WHERE +lt.library_id = ? AND lt.library_album_id = ? ORDER BY disc_number, track_number, lf.path");
  return sql;
}

const std::string& artist_sql() {
  static const std::string sql = track_view(
      "WHERE +lt.library_id = ?1 AND lt.id IN (SELECT id FROM library_tracks WHERE artist_id = ?2 AND library_id = ?1 "
      "UNION SELECT library_track_id FROM library_track_artists WHERE artist_id = ?2 AND +library_id = ?1) "
      "ORDER BY la.title, lt.disc_number, lt.track_number");
  return sql;
}

constexpr std::string_view artist_match =
    "WHERE +lt.library_id = ?1 AND (lt.artist_id = ?2 OR lt.id IN "
    "(SELECT lta.library_track_id FROM library_track_artists lta WHERE lta.artist_id = ?2))";

const std::string& artist_page_sql() {
  static const std::string sql = "SELECT DISTINCT" + track_view(artist_match).substr(6) +
                                 " ORDER BY la.title, lt.disc_number, lt.track_number LIMIT ?3 OFFSET ?4";
  return sql;
}

const std::string& artist_count_sql() {
  static const std::string sql = "SELECT COUNT(DISTINCT lt.id) FROM library_tracks lt " + std::string(artist_match);
  return sql;
}

const std::string& dir_sql() {
  static const std::string sql =
      track_view("WHERE +lt.library_id = ? AND lf.library_dir_id = ? ORDER BY lf.path, lt.disc_number, lt.track_number");
  return sql;
}

// A path begins with prefix P exactly when P <= path < P', P' being P with
// its last byte (the separator) raised by one: the same rows as comparing
// the leading characters, bytewise, and the path index serves both ranges.
// The files are chosen first: on the joined file the planner reads the
// whole library rather than the two ranges. Chosen by rowid, the ranges are
// read from the path index alone and each file is then found by its rowid,
// not through the id index (about half the time of choosing the ids).
const std::string& under_path_sql() {
  static const std::string sql = track_view(
      "WHERE +lt.library_id = ? AND lf.rowid IN (SELECT rowid FROM library_files "
      "WHERE (path >= ? AND path < ?) OR (path >= ? AND path < ?)) "
      "ORDER BY lf.path, lt.disc_number, lt.track_number");
  return sql;
}

std::string raised(std::string prefix) {
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

}  // namespace

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_all_tracks_album_by_library_id(
    db::Executor ex, std::int64_t library_id, std::string_view album_id) {
  return db::Query(album_sql()).bind(library_id).bind(album_id).fetch_all<TrackListView>(ex, TrackListViewReader{});
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_tracks_by_artist_id(
    db::Executor ex, std::int64_t library_id, std::string_view artist_id) {
  return db::Query(artist_sql()).bind(library_id).bind(artist_id).fetch_all<TrackListView>(ex, TrackListViewReader{});
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_tracks_view_by_artist_id_paginated(
    db::Executor ex, std::int64_t library_id, std::string_view artist_id, std::int64_t limit, std::int64_t offset) {
  return db::Query(artist_page_sql())
      .bind(library_id)
      .bind(artist_id)
      .bind(limit)
      .bind(offset)
      .fetch_all<TrackListView>(ex, TrackListViewReader{});
}

db::DbResult<std::int64_t> LibraryTrackRepository::count_tracks_by_artist_id(db::Executor ex,
                                                                             std::int64_t library_id,
                                                                             std::string_view artist_id) {
  return db::Query(artist_count_sql()).bind(library_id).bind(artist_id).fetch_one<std::int64_t>(ex);
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_tracks_by_dir_id(db::Executor ex,
                                                                                      std::int64_t library_id,
                                                                                      std::string_view dir_id) {
  return db::Query(dir_sql()).bind(library_id).bind(dir_id).fetch_all<TrackListView>(ex, TrackListViewReader{});
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_tracks_under_path(db::Executor ex,
                                                                                       std::int64_t library_id,
                                                                                       std::string_view path) {
  std::string folder(path);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const std::string backslash = folder + '\\';
  const std::string slash = folder + '/';
  return db::Query(under_path_sql())
      .bind(library_id)
      .bind(backslash)
      .bind(raised(backslash))
      .bind(slash)
      .bind(raised(slash))
      .fetch_all<TrackListView>(ex, TrackListViewReader{});
}

}  // namespace kal::repository::library
