/*
 * Moves the track counters of a library, its artists and its albums by sums instead of row by row.
 * pause puts a marker row for the library in library_counting_chunks; add_tracks groups the tracks
 * by artist and album, runs one UPDATE per group and deletes the marker last. Both belong in the
 * transaction that inserts the tracks, so a rollback undoes marker, rows and counts together.
 */
#include "repository/library/chunk_count_repository.hpp"

#include <map>

#include "platform/db/query.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// A row left by a writer that committed without its counts would stop the
// trigger for good: replaced here, deleted by add_tracks.
constexpr std::string_view pause_sql = "INSERT OR REPLACE INTO library_counting_chunks (library_id) VALUES (?)";
constexpr std::string_view resume_sql = "DELETE FROM library_counting_chunks WHERE library_id = ?";
constexpr std::string_view library_sql = "UPDATE library SET total_tracks = total_tracks + ? WHERE id = ?";
// An UPDATE that matches no row is no error: the library_artists row must exist before add_tracks
// runs, or that artist's count is lost.
constexpr std::string_view artist_sql =
    "UPDATE library_artists SET total_tracks = total_tracks + ? WHERE library_id = ? AND artist_id = ?";
constexpr std::string_view album_sql = "UPDATE library_albums SET total_tracks = total_tracks + ? WHERE id = ?";

}  // namespace

db::DbResult<void> ChunkCountRepository::pause(db::Executor ex, std::int64_t library_id) {
  return db::Query(pause_sql).bind(library_id).run(ex);
}

db::DbResult<void> ChunkCountRepository::add_tracks(db::Executor ex, std::int64_t library_id,
                                                    std::span<const CountedTrack> tracks) {
  // A none matches no row, as NEW.artist_id = NULL matches none.
  std::map<std::string, std::int64_t> artists;
  std::map<std::string, std::int64_t> albums;
  // Tracks with artists a, a and none give {a: 2}: one UPDATE by 2 and nothing for the third,
  // which still counts in the library's total.
  for (const auto& t : tracks) {
    if (t.artist_id) ++artists[*t.artist_id];
    if (t.library_album_id) ++albums[*t.library_album_id];
  }
  // An empty chunk skips the counters but still reaches the DELETE, else the marker would outlive
  // it.
  if (!tracks.empty()) {
    // A failure here returns with the marker in place and perhaps some counters moved, so the
    // caller has to roll back.
    if (auto r = db::Query(library_sql).bind(static_cast<std::int64_t>(tracks.size())).bind(library_id).run(ex); !r)
      return r;
    for (const auto& [id, n] : artists)
      if (auto r = db::Query(artist_sql).bind(n).bind(library_id).bind(id).run(ex); !r) return r;
    for (const auto& [id, n] : albums)
      if (auto r = db::Query(album_sql).bind(n).bind(id).run(ex); !r) return r;
  }
  return db::Query(resume_sql).bind(library_id).run(ex);
}

}  // namespace kal::repository::library
