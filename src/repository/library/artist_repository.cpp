/*
 * Stores artists under a unique normalized name and reads them back, as full rows, as key and id
 * pairs or as search results. insert_artist looks the key up before it tries to write, and both of
 * its statements feed artist_from_row, so their column names must match what that decoder asks
 * for. search assembles its SQL from a fixed part, an optional lower-case condition and the
 * library filter.
 */
#include "repository/library/artist_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/random/uuid.hpp"
#include "repository/library/search_support.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// The no-op update lets RETURNING give the stored row on a conflict.
constexpr std::string_view insert_sql =
    "INSERT INTO artists (id, name, name_normalized, sort_name, created_at, updated_at, name_folded) "
    "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, kal_fold(?2)) "
    "ON CONFLICT(name_normalized) DO UPDATE SET id = artists.id "
    "RETURNING id, name, name_normalized, sort_name, bio, image_url, musicbrainz_id, created_at, updated_at";

// The stored row read first: the upsert's no-op update costs a foreign key
// check of every table naming the artist.
constexpr std::string_view find_by_key_sql =
    "SELECT id, name, name_normalized, sort_name, bio, image_url, musicbrainz_id, created_at, updated_at "
    "FROM artists WHERE name_normalized = ?";

constexpr std::string_view update_image_sql =
    "UPDATE artists SET image_url = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";

constexpr std::string_view ids_by_key_sql = "SELECT name_normalized, id FROM artists";

// Parameters are numbered because the text varies: ?5 appears only with with_lower. The
// parentheses around the OR keep the library filter applying to both name matches. GROUP BY folds
// the join, so an artist linked to libraries 3 and 7 gives one result, not two.
std::string search_sql(bool with_lower) {
  return std::string(
             "SELECT a.id AS id, 'artist' AS result_type, a.name AS title, NULL AS subtitle, "
             "a.image_url AS thumbnail_path, NULL AS path, la.library_id AS library_id "
             "FROM artists a LEFT JOIN library_artists la ON la.artist_id = a.id "
             "WHERE (a.name_folded LIKE ?1") +
         (with_lower ? " OR kal_lower(a.name) LIKE ?5" : "") + ") AND " +
         library_filter("la.library_id", "?4", "?3") + " GROUP BY a.id LIMIT ?2";
}

}  // namespace

db::DbResult<Artist> artist_from_row(const db::Row& row) {
  Artist a;
  // Fields are read by column name, and the reader is tested once after the last of them.
  db::RowReader r(row);
  r("id", a.id);
  r("name", a.name);
  r("name_normalized", a.name_normalized);
  r("sort_name", a.sort_name);
  r("bio", a.bio);
  r("image_url", a.image_url);
  r("musicbrainz_id", a.musicbrainz_id);
  r("created_at", a.created_at);
  r("updated_at", a.updated_at);
  if (!r) return db::fail(r.error());
  return a;
}

db::DbResult<Artist> ArtistRepository::insert_artist(db::Executor ex, const ArtistCreate& artist) {
  auto stored =
      db::Query(find_by_key_sql).bind(db::text_ref(artist.name_normalized)).fetch_optional<Artist>(ex, artist_from_row);
  if (!stored) return db::fail(std::move(stored.error()));
  // The outer level is the query result, the inner one the row: found means returned as stored,
  // with no write.
  if (*stored) return std::move(**stored);
  // The key can still be taken between the lookup and this insert; the conflict clause then
  // returns the stored row and the new UUID is discarded. Four binds are enough, since kal_fold
  // reuses ?2, the name.
  return db::Query(insert_sql)
      .bind(platform::random::uuid_v4())
      .bind(db::text_ref(artist.name))
      .bind(db::text_ref(artist.name_normalized))
      .bind(db::text_ref(artist.sort_name))
      .fetch_one<Artist>(ex, artist_from_row);
}

db::DbResult<void> ArtistRepository::update_image_url(db::Executor ex, std::string_view id,
                                                      std::string_view picture) {
  // The picture is bound before the id, as in the statement; both are string views, so the
  // compiler would not catch a swap.
  return db::Query(update_image_sql).bind(picture).bind(id).run(ex);
}

db::DbResult<std::vector<ArtistKeyId>> ArtistRepository::find_ids_by_normalized_name(db::Executor ex) {
  return db::Query(ids_by_key_sql)
      .fetch_all<ArtistKeyId>(ex, [](const db::Row& row) -> db::DbResult<ArtistKeyId> {
        // Key first, id second, matching the select list; both are strings, so a reordered list
        // would decode without an error.
        auto key = row.get<std::string>(0);
        if (!key) return db::fail(std::move(key.error()));
        auto id = row.get<std::string>(1);
        if (!id) return db::fail(std::move(id.error()));
        return ArtistKeyId{std::move(*key), std::move(*id)};
      });
}

db::DbResult<std::vector<mapper::library::SearchResult>> ArtistRepository::search(
    db::Executor ex, const SearchPatterns& patterns, std::int64_t limit, std::optional<std::int64_t> source,
    std::int64_t profil_id) {
  // Each text is built once, on the first call, and reused by later searches.
  static const std::string folded_sql = search_sql(false);
  static const std::string with_lower_sql = search_sql(true);
  return search_results(ex, patterns.lower ? with_lower_sql : folded_sql, patterns, limit, source, profil_id);
}

}  // namespace kal::repository::library
