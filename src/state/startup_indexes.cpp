/*
 * Holds the index statements as one constant list and runs them in order against the pool. Since
 * they all carry IF NOT EXISTS, a later start finds the indexes in place and builds nothing again.
 * A failing statement costs only its own index.
 */
#include "state/startup_indexes.hpp"

#include "platform/db/query.hpp"
#include "platform/log/log.hpp"

namespace kal::state {
namespace {

// IF NOT EXISTS looks at the name alone: changing the columns of an entry does nothing in a
// database that already has that index, so a changed definition needs a new name or a drop. Column
// order matters too: with library_id first, (library_id, play_count DESC) yields one library's
// rows already sorted. The expression "rating IS NULL" is 0 for rated and 1 for unrated tracks,
// and serves only queries that use the same expression.
constexpr std::string_view statements[] = {
    "CREATE INDEX IF NOT EXISTS idx_lt_library_id ON library_tracks(library_id)",
    "CREATE INDEX IF NOT EXISTS idx_lt_file_id ON library_tracks(file_id)",
    "CREATE INDEX IF NOT EXISTS idx_lt_cache_id ON library_tracks(cache_id)",
    "CREATE INDEX IF NOT EXISTS idx_lt_play_count ON library_tracks(library_id, play_count DESC)",
    "CREATE INDEX IF NOT EXISTS idx_la_library_id ON library_albums(library_id)",
    "CREATE INDEX IF NOT EXISTS idx_la_artist_id ON library_albums(artist_id)",
    "CREATE INDEX IF NOT EXISTS idx_la_genre ON library_albums(library_id, genre)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_la_compat_0_2_4\n     ON library_albums(library_id, artist_id, "
    "title_normalized)",
    "CREATE INDEX IF NOT EXISTS idx_lt_artist_id ON library_tracks(artist_id)",
    "CREATE INDEX IF NOT EXISTS idx_lt_library_artist ON library_tracks(library_id, artist_id)",
    "CREATE INDEX IF NOT EXISTS idx_lt_album_id ON library_tracks(library_album_id)",
    "CREATE INDEX IF NOT EXISTS idx_lart_library_id ON library_artists(library_id)",
    "CREATE INDEX IF NOT EXISTS idx_lart_artist_id ON library_artists(artist_id)",
    "CREATE INDEX IF NOT EXISTS idx_lta_library_track ON library_track_artists(library_track_id)",
    "CREATE INDEX IF NOT EXISTS idx_lta_artist ON library_track_artists(artist_id)",
    "CREATE INDEX IF NOT EXISTS idx_lta_library ON library_track_artists(library_id)",
    "CREATE INDEX IF NOT EXISTS idx_lf_path ON library_files(path)",
    "CREATE INDEX IF NOT EXISTS idx_lc_genre ON library_cache(genre)",
    // Track-list pages: the title order reads these narrow entries instead
    // of the wide track rows (their tag JSON is inline).
    "CREATE INDEX IF NOT EXISTS idx_lt_list_title ON library_tracks(library_id, title_normalized)",
    // The rating, duration and date orders of those pages, with no full sort of the library.
    "CREATE INDEX IF NOT EXISTS idx_lt_list_rating ON library_tracks(library_id, rating IS NULL, rating)",
    "CREATE INDEX IF NOT EXISTS idx_lt_list_duration ON library_tracks(library_id, duration)",
    "CREATE INDEX IF NOT EXISTS idx_lt_list_date ON library_tracks(library_id, created_at)",
    // Mixes: the random samples read these entries, not the wide rows.
    "CREATE INDEX IF NOT EXISTS idx_lt_mix ON library_tracks(library_id, artist_id, cache_id, library_album_id, "
    "sample_rate, last_played_at)",
};

}  // namespace

// The span points at a static array, so it stays valid for the whole run.
std::span<const std::string_view> startup_index_statements() noexcept {
  return statements;
}

void create_startup_indexes(platform::db::Pool& pool) {
  for (const std::string_view sql : statements) {
    // No transaction surrounds the loop, so indexes already made survive a later failure. The
    // unique index cannot be built while rows with duplicate keys exist; that too ends as a
    // warning.
    if (auto r = platform::db::Query(sql).execute(pool); !r)
      log::warn("Index creation warning: {}", r.error().text());
  }
  log::debug("Index SQLite créés/vérifiés");
}

}  // namespace kal::state
