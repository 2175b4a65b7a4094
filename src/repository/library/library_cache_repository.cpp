/*
 * Writes tag data to library_cache, one row per path, and reads it back. A write takes one of two
 * routes: the full upsert, or the refresh, which looks the path up first, falls back to the upsert
 * when nothing is stored and otherwise updates what differs. Both end in RETURNING *, so the
 * caller gets the row as stored, decoded by the row function that the lookup by path uses too. The
 * two artist search keys must follow the artist column, so both routes write them along with a new
 * artist.
 */
#include "repository/library/library_cache_repository.hpp"

#include <fmt/core.h>

#include <string>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/library/changed_columns.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using entity::library::LibraryCache;

namespace {

// The entry's upsert around the credit's two search keys.
constexpr std::string_view upsert_head =
    "INSERT INTO library_cache ("
    "path, title, artist, album, album_artist, year, genre, track_number, disc_number, duration, "
    "bitrate, bits_per_sample, sample_rate, channels, audio_format, mime_type, file_size, extra_tags, "
    "thumbnail_path, last_scanned_at, artist_lower, artist_folded, genre_lower"
    ") VALUES ("
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, ";
// ?7 reuses the seventh bound value, the genre; a none becomes '' before kal_lower sees it. ON
// CONFLICT(path) needs a unique key on path, or SQLite refuses the statement. The SET list leaves
// out id, so files that hold it as cache_id still point at this entry.
constexpr std::string_view upsert_tail =
    ", kal_lower(COALESCE(?7, ''))) "
    "ON CONFLICT(path) DO UPDATE SET "
    "title = excluded.title, "
    "artist = excluded.artist, "
    "artist_lower = excluded.artist_lower, "
    "artist_folded = excluded.artist_folded, "
    "album = excluded.album, "
    "album_artist = excluded.album_artist, "
    "year = excluded.year, "
    "genre = excluded.genre, "
    "genre_lower = excluded.genre_lower, "
    "track_number = excluded.track_number, "
    "disc_number = excluded.disc_number, "
    "duration = excluded.duration, "
    "bitrate = excluded.bitrate, "
    "bits_per_sample = excluded.bits_per_sample, "
    "sample_rate = excluded.sample_rate, "
    "channels = excluded.channels, "
    "audio_format = excluded.audio_format, "
    "mime_type = excluded.mime_type, "
    "file_size = excluded.file_size, "
    "extra_tags = excluded.extra_tags, "
    "thumbnail_path = excluded.thumbnail_path, "
    "last_scanned_at = CURRENT_TIMESTAMP "
    "RETURNING *";

// Plain ? marks number themselves from 1, so the head takes ?1 to ?19 and ?3 is the artist again:
// SQL derives both keys with no further bind. The static lives on after the first call, so the
// returned reference stays valid.
const std::string& upsert_sql() {
  static const std::string sql = fmt::format("{}kal_lower(?3), kal_fold(?3){}", upsert_head, upsert_tail);
  return sql;
}
// The credit's keys bound as ?20 and ?21.
const std::string& upsert_keyed_sql() {
  static const std::string sql = fmt::format("{}?20, ?21{}", upsert_head, upsert_tail);
  return sql;
}

constexpr std::string_view thumbnail_sql = "UPDATE library_cache SET thumbnail_path = ? WHERE thumbnail_path = ?";
constexpr std::string_view by_path_sql = "SELECT * FROM library_cache WHERE path = ? LIMIT 1";
constexpr std::string_view id_by_path_sql = "SELECT id FROM library_cache WHERE path = ?1 LIMIT 1";
constexpr std::string_view duration_bitrate_sql = "SELECT duration, bitrate FROM library_cache WHERE path = ?";

}  // namespace

// Columns are found by name, so the order that SELECT * gives does not matter, and the search keys
// it also returns are left unread. The reader is tested once after the chain; a failed column
// fails the call, so no half-filled entry gets out.
db::DbResult<LibraryCache> library_cache_from_row(const db::Row& row) {
  LibraryCache c;
  db::RowReader r(row);
  r("id", c.id)("path", c.path)("title", c.title)("artist", c.artist)("album", c.album)(
      "album_artist", c.album_artist)("year", c.year)("genre", c.genre)("track_number", c.track_number)(
      "disc_number", c.disc_number)("duration", c.duration)("bitrate", c.bitrate)(
      "bits_per_sample", c.bits_per_sample)("sample_rate", c.sample_rate)("channels", c.channels)(
      "audio_format", c.audio_format)("mime_type", c.mime_type)("file_size", c.file_size)(
      "extra_tags", c.extra_tags)("thumbnail_path", c.thumbnail_path)("last_scanned_at", c.last_scanned_at);
  if (!r) return db::fail(r.error());
  return c;
}

namespace {

// The bind order is the contract with upsert_head: 19 values in its column order, path first and
// thumbnail_path last. Moving one changes what ?3 and ?7 mean, and the derived keys would come
// from the wrong column.
db::Query cache_upsert(std::string_view sql, const entity::library::LibraryCacheCreate& e) {
  db::Query q(sql);
  q.bind(db::text_ref(e.path))
      .bind(db::text_ref(e.title))
      .bind(db::text_ref(e.artist))
      .bind(db::text_ref(e.album))
      .bind(db::text_ref(e.album_artist))
      .bind(db::text_ref(e.year))
      .bind(db::text_ref(e.genre))
      .bind(e.track_number)
      .bind(e.disc_number)
      .bind(e.duration)
      .bind(e.bitrate)
      .bind(e.bits_per_sample)
      .bind(e.sample_rate)
      .bind(e.channels)
      .bind(db::text_ref(e.audio_format))
      .bind(db::text_ref(e.mime_type))
      .bind(e.file_size)
      .bind(db::text_ref(e.extra_tags))
      .bind(db::text_ref(e.thumbnail_path));
  return q;
}

}  // namespace

db::DbResult<LibraryCache> LibraryCacheRepository::upsert_library_cache(
    db::Executor ex, const entity::library::LibraryCacheCreate& e) {
  return cache_upsert(upsert_sql(), e).fetch_one<LibraryCache>(ex, library_cache_from_row);
}

// Stores the given keys unchecked. Wrong ones last as long as the artist does, since
// refresh_library_cache rewrites the keys only when the artist differs.
db::DbResult<LibraryCache> LibraryCacheRepository::upsert_library_cache(
    db::Executor ex, const entity::library::LibraryCacheCreate& e, const std::optional<std::string>& artist_lower,
    const std::optional<std::string>& artist_folded) {
  auto q = cache_upsert(upsert_keyed_sql(), e);
  q.bind(db::text_ref(artist_lower)).bind(db::text_ref(artist_folded));
  return q.fetch_one<LibraryCache>(ex, library_cache_from_row);
}

db::DbResult<LibraryCache> LibraryCacheRepository::refresh_library_cache(
    db::Executor ex, const entity::library::LibraryCacheCreate& e) {
  auto stored = find_by_path(ex, e.path);
  // A failed read must stop here; taken for a missing row, it would lead to a full rewrite.
  if (!stored) return db::fail(std::move(stored.error()));
  if (!*stored) return upsert_library_cache(ex, e);
  const LibraryCache& c = **stored;
  ChangedColumns changed;
  changed.set("title", c.title, e.title);
  changed.set("artist", c.artist, e.artist);
  changed.set("album", c.album, e.album);
  changed.set("album_artist", c.album_artist, e.album_artist);
  changed.set("year", c.year, e.year);
  changed.set("genre", c.genre, e.genre);
  changed.set("track_number", c.track_number, e.track_number);
  changed.set("disc_number", c.disc_number, e.disc_number);
  changed.set("duration", c.duration, e.duration);
  changed.set("bitrate", c.bitrate, e.bitrate);
  changed.set("bits_per_sample", c.bits_per_sample, e.bits_per_sample);
  changed.set("sample_rate", c.sample_rate, e.sample_rate);
  changed.set("channels", c.channels, e.channels);
  changed.set("audio_format", c.audio_format, e.audio_format);
  changed.set("mime_type", c.mime_type, e.mime_type);
  changed.set("file_size", c.file_size, e.file_size);
  changed.set("extra_tags", c.extra_tags, e.extra_tags);
  changed.set("thumbnail_path", c.thumbnail_path, e.thumbnail_path);
  // The genre's compared form always (in no index: one left cleared by
  // another writer is mended), a new credit's search keys with it.
  const bool new_credit = c.artist != e.artist;
  // These assignments stand even when no tag differs, so the update still stamps the scan time and
  // returns the row.
  std::string rest = "genre_lower = kal_lower(COALESCE(?, '')), ";
  if (new_credit) rest += "artist_lower = kal_lower(?), artist_folded = kal_fold(?), ";
  rest += "last_scanned_at = CURRENT_TIMESTAMP WHERE id = ? RETURNING *";
  auto q = changed.query("library_cache", rest);
  // The values must follow the marks in rest from left to right: genre, the artist twice if the
  // credit is new, then the id. With the artist going from "A" to "B" and genre "Rock" that is
  // Rock, B, B, id; with the same artist it is Rock, id.
  q.bind(e.genre);
  if (new_credit) q.bind(e.artist).bind(e.artist);
  return q.bind(c.id).fetch_one<LibraryCache>(ex, library_cache_from_row);
}

db::DbResult<void> LibraryCacheRepository::update_thumbnail_path(db::Executor ex, std::string_view new_path,
                                                                 std::string_view old_path) {
  // The new path is bound first because SET precedes WHERE in the text; both are string views, so
  // a swap would compile.
  return db::Query(thumbnail_sql).bind(new_path).bind(old_path).run(ex);
}

db::DbResult<std::optional<LibraryCache>> LibraryCacheRepository::find_by_path(db::Executor ex,
                                                                               std::string_view path) {
  return db::Query(by_path_sql).bind(db::text_ref(path)).fetch_optional<LibraryCache>(ex, library_cache_from_row);
}

db::DbResult<std::optional<std::int64_t>> LibraryCacheRepository::get_library_cache_id_by_path(
    db::Executor ex, std::string_view path) {
  return db::Query(id_by_path_sql).bind(path).fetch_optional<std::int64_t>(ex);
}

db::DbResult<std::optional<DurationBitrate>> LibraryCacheRepository::find_duration_and_bitrate(
    db::Executor ex, std::string_view path) {
  // There are two layers of none: the outer one means no entry has the path, an inner one that the
  // entry exists but the column is NULL.
  return db::Query(duration_bitrate_sql)
      .bind(path)
      .fetch_optional<DurationBitrate>(ex, [](const db::Row& row) -> db::DbResult<DurationBitrate> {
        DurationBitrate v;
        db::RowReader r(row);
        r("duration", v.first)("bitrate", v.second);
        if (!r) return db::fail(r.error());
        return v;
      });
}

}  // namespace kal::repository::library
