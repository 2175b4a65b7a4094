/*
 * Reads the composer tags of library_tracks and keeps one picture URL per name key in
 * composer_images. rows hands out a library's tags as stored, while search_raw matches the folded
 * and lower-case columns and returns trimmed, grouped pairs. Rows are decoded by column position,
 * so each SELECT list and its decoder must change together.
 */
#include "repository/library/composer_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/library/search_support.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// TRIM without a second argument removes spaces only.
constexpr std::string_view rows_sql =
    "SELECT lt.id, lt.library_album_id, lt.duration, lt.composer AS c "
    "FROM library_tracks lt "
    "WHERE lt.library_id = ? AND TRIM(COALESCE(lt.composer, '')) <> ''";

constexpr std::string_view images_sql = "SELECT name_key, image_url FROM composer_images";
constexpr std::string_view image_sql = "SELECT image_url FROM composer_images WHERE name_key = ?";
// The conflict target needs a unique index or primary key on name_key. excluded.image_url is the
// value the insert tried to write; updated_at is set explicitly because a column default applies
// to inserts only.
constexpr std::string_view save_image_sql =
    "INSERT INTO composer_images (name_key, image_url) VALUES (?, ?) "
    "ON CONFLICT(name_key) DO UPDATE SET image_url = excluded.image_url, updated_at = CURRENT_TIMESTAMP";
// The name comes before the id because composer_image decodes column 0 into first and column 1
// into second. The inner join drops a link whose artist row is missing.
constexpr std::string_view library_artists_sql =
    "SELECT a.name_normalized, a.id FROM library_artists lat INNER JOIN artists a ON a.id = lat.artist_id "
    "WHERE lat.library_id = ?";

// ?1 the folded pattern, ?2 the profile, ?3 the source, ?4 the lower
// pattern when the statement has it. The pairs come in the order of their
// first track by library, then by row, as a scan of the library index gives
// them (the caller keeps the first spelling it meets).
std::string search_raw_sql(bool with_lower) {
  // The parentheses hold the OR together: without them a folded match would bypass the library
  // filter, since AND binds tighter. Grouping is on the trimmed text, so "Bach" at rowid 9 and "
  // Bach" at rowid 4 of one library give one pair, sorted at 4.
  return std::string(
             "SELECT lt.library_id, TRIM(lt.composer) FROM library_tracks lt "
             "WHERE lt.composer_lower IS NOT NULL AND (lt.composer_folded LIKE ?1") +
         (with_lower ? " OR lt.composer_lower LIKE ?4" : "") + ") AND " +
         library_filter("lt.library_id", "?2", "?3") + " GROUP BY 1, 2 ORDER BY lt.library_id, MIN(lt.rowid)";
}

db::DbResult<ComposerRow> composer_row(const db::Row& row) {
  ComposerRow c;
  if (auto r = db::decode(row, 0, c.track_id); !r) return db::fail(std::move(r.error()));
  if (auto r = db::decode(row, 1, c.album_id); !r) return db::fail(std::move(r.error()));
  if (auto r = db::decode(row, 2, c.duration); !r) return db::fail(std::move(r.error()));
  // The composer goes into a plain string, not an optional: the WHERE of rows_sql has already left
  // out NULL tags.
  if (auto r = db::decode(row, 3, c.composer); !r) return db::fail(std::move(r.error()));
  return c;
}

db::DbResult<ComposerImage> composer_image(const db::Row& row) {
  ComposerImage image;
  if (auto r = db::decode(row, 0, image.first); !r) return db::fail(std::move(r.error()));
  if (auto r = db::decode(row, 1, image.second); !r) return db::fail(std::move(r.error()));
  return image;
}

}  // namespace

db::DbResult<std::vector<ComposerRow>> ComposerRepository::rows(db::Executor ex, std::int64_t library_id) {
  return db::Query(rows_sql).bind(library_id).fetch_all<ComposerRow>(ex, composer_row);
}

db::DbResult<std::vector<ComposerImage>> ComposerRepository::images(db::Executor ex) {
  return db::Query(images_sql).fetch_all<ComposerImage>(ex, composer_image);
}

// A missing row gives no value, whereas a stored empty URL comes back as an empty string; callers
// have to tell the two apart.
db::DbResult<std::optional<std::string>> ComposerRepository::image(db::Executor ex,
                                                                   std::string_view name_key) {
  return db::Query(image_sql).bind(name_key).fetch_optional<std::string>(ex);
}

db::DbResult<void> ComposerRepository::save_image(db::Executor ex, std::string_view name_key,
                                                  std::string_view image_url) {
  return db::Query(save_image_sql).bind(name_key).bind(image_url).run(ex);
}

db::DbResult<std::vector<std::pair<std::string, std::string>>> ComposerRepository::library_artists(
    db::Executor ex, std::int64_t library_id) {
  // The same two texts as a composer_images row.
  return db::Query(library_artists_sql).bind(library_id).fetch_all<ComposerImage>(ex, composer_image);
}

db::DbResult<std::vector<ComposerHit>> ComposerRepository::search_raw(db::Executor ex,
                                                                      const SearchPatterns& patterns,
                                                                      std::int64_t profil_id,
                                                                      std::optional<std::int64_t> source) {
  // Both texts are built once, on the first call, and reused afterwards; the language makes this
  // initialisation thread-safe.
  static const std::string folded_sql = search_raw_sql(false);
  static const std::string with_lower_sql = search_raw_sql(true);
  db::Query q(patterns.lower ? with_lower_sql : folded_sql);
  // The values are bound in the order of the parameter numbers, not of their place in the text,
  // where ?4 stands before ?2. source is bound even when it holds no value, so that the lower
  // pattern still lands on ?4.
  q.bind(patterns.folded).bind(profil_id).bind(source);
  // Must follow the same condition as the choice of text above: only with_lower_sql has a fourth
  // parameter.
  if (patterns.lower) q.bind(*patterns.lower);
  return q.fetch_all<ComposerHit>(ex, [](const db::Row& row) -> db::DbResult<ComposerHit> {
    ComposerHit hit;
    if (auto r = db::decode(row, 0, hit.first); !r) return db::fail(std::move(r.error()));
    if (auto r = db::decode(row, 1, hit.second); !r) return db::fail(std::move(r.error()));
    return hit;
  });
}

}  // namespace kal::repository::library
