/*
 * Writes and reads the links between tracks and their artists, where a (track, artist) pair is
 * unique. Both insert paths share one conflict rule: a pair already stored keeps its row and only
 * changes library. Because that row also keeps its rowid, the reads that order by rowid list links
 * as they were first made. Full link rows, whether returned by an insert or selected, pass through
 * one by-name row mapper.
 */
#include "repository/library/library_track_artist_repository.hpp"

#include <algorithm>
#include <array>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/random/uuid.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::TrackArtistView;

namespace {

// DO UPDATE rather than DO NOTHING: SQLite's RETURNING gives no row for a skipped insert, and the
// caller fetches exactly one. On a conflict the row returned carries its stored id, and the newly
// generated one is dropped.
constexpr std::string_view insert_sql =
    "INSERT INTO library_track_artists (id, library_id, library_track_id, artist_id) "
    "VALUES (?, ?, ?, ?) "
    "ON CONFLICT(library_track_id, artist_id) DO UPDATE SET library_id = excluded.library_id "
    "RETURNING *";

// Four values are bound per link, so a full statement binds 256.
constexpr std::size_t links_per_statement = 64;

// insert_sql without its RETURNING for `rows` links, 1 to links_per_statement.
const std::string& insert_links_sql(std::size_t rows) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. Slot n holds the text for n links; slot 0 stays empty, and `rows` is not checked
  // against the bounds.
  static const auto texts = [] {
    std::array<std::string, links_per_statement + 1> out;
    std::string values;
    for (std::size_t n = 1; n <= links_per_statement; ++n) {
      values += n == 1 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
      out[n] = "INSERT INTO library_track_artists (id, library_id, library_track_id, artist_id) VALUES " + values +
               " ON CONFLICT(library_track_id, artist_id) DO UPDATE SET library_id = excluded.library_id";
    }
    return out;
  }();
  return texts[rows];
}

constexpr std::string_view exists_sql =
    "SELECT EXISTS(SELECT 1 FROM library_track_artists WHERE library_track_id = ? AND artist_id = ?)";

// The inner join drops a link whose artist has no row; the left join keeps an artist not listed in
// the link's library, with a NULL library_artist_id.
constexpr std::string_view artists_of_track_sql =
    "SELECT a.id AS artist_id, lart.id AS library_artist_id, a.name AS name "
    "FROM library_track_artists lta "
    "INNER JOIN artists a ON a.id = lta.artist_id "
    "LEFT JOIN library_artists lart "
    "ON lart.artist_id = lta.artist_id AND lart.library_id = lta.library_id "
    "WHERE lta.library_track_id = ? "
    "ORDER BY lta.rowid";

}  // namespace

db::DbResult<LibraryTrackArtist> library_track_artist_from_row(const db::Row& row) {
  LibraryTrackArtist l;
  db::RowReader r(row);
  r("id", l.id);
  r("library_id", l.library_id);
  r("library_track_id", l.library_track_id);
  r("artist_id", l.artist_id);
  if (!r) return db::fail(r.error());
  return l;
}

db::DbResult<LibraryTrackArtist> LibraryTrackArtistRepository::insert_library_track_artist(
    db::Executor ex, std::int64_t library_id, std::string_view track_id, std::string_view artist_id) {
  return db::Query(insert_sql)
      .bind(platform::random::uuid_v7_hex())
      .bind(library_id)
      .bind(track_id)
      .bind(artist_id)
      .fetch_one<LibraryTrackArtist>(ex, library_track_artist_from_row);
}

db::DbResult<void> LibraryTrackArtistRepository::insert_links(db::Executor ex, std::int64_t library_id,
                                                              std::span<const TrackArtistLink> links) {
  // 150 links go out as 64, 64 and 22; an empty span runs nothing and succeeds. Batches that ran
  // before a failing one are undone only if the caller's transaction rolls back.
  while (!links.empty()) {
    const auto part = links.first(std::min(links.size(), links_per_statement));
    db::Query q(insert_links_sql(part.size()));
    // The bind order must follow the column list in insert_links_sql, row after row.
    for (const auto& link : part)
      q.bind(platform::random::uuid_v7_hex()).bind(library_id).bind(link.track_id).bind(link.artist_id);
    if (auto r = q.run(ex); !r) return r;
    links = links.subspan(part.size());
  }
  return {};
}

db::DbResult<std::vector<LibraryTrackArtist>> LibraryTrackArtistRepository::find_links(db::Executor ex,
                                                                                   std::string_view track_id) {
  static constexpr std::string_view sql =
      "SELECT id, library_id, library_track_id, artist_id FROM library_track_artists WHERE library_track_id = ? "
      "ORDER BY rowid";
  return db::Query(sql).bind(track_id).fetch_all<LibraryTrackArtist>(ex, library_track_artist_from_row);
}

db::DbResult<bool> LibraryTrackArtistRepository::exists(db::Executor ex, std::string_view track_id,
                                                        std::string_view artist_id) {
  // SELECT EXISTS yields one row, 0 or 1, even without a link, so fetch_one fits.
  return db::Query(exists_sql).bind(track_id).bind(artist_id).fetch_one<bool>(ex);
}

db::DbResult<std::optional<std::int64_t>> LibraryTrackArtistRepository::find_link_library(
    db::Executor ex, std::string_view track_id, std::string_view artist_id) {
  static constexpr std::string_view sql =
      "SELECT library_id FROM library_track_artists WHERE library_track_id = ? AND artist_id = ?";
  // The pair is unique, so there is at most one row.
  return db::Query(sql).bind(track_id).bind(artist_id).fetch_optional<std::int64_t>(ex);
}

db::DbResult<std::vector<TrackArtistView>> LibraryTrackArtistRepository::find_artists_of_track(
    db::Executor ex, std::string_view track_id) {
  return db::Query(artists_of_track_sql)
      .bind(track_id)
      .fetch_all<TrackArtistView>(ex, mapper::library::track_artist_view_from_row);
}

db::DbResult<void> delete_track_artists(db::Executor ex, std::string_view track_id) {
  static constexpr std::string_view sql = "DELETE FROM library_track_artists WHERE library_track_id = ?";
  return db::Query(sql).bind(track_id).run(ex);
}

}  // namespace kal::repository::library
