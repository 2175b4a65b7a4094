/*
 * Keeps one lyrics row per track, keyed by track_id, and turns rows back into Lyrics values. Reads
 * and upserts share from_row, which takes columns by position, so the column lists of find_sql and
 * upsert_sql must stay in the same order. Both writes stamp fetched_at from now_seconds, so the
 * caller never supplies the time.
 */
#include "repository/audio_lyrics/lyrics_repository.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::audio_lyrics {

namespace db = platform::db;
using entity::audio_lyrics::Lyrics;
using entity::audio_lyrics::LyricsSource;

namespace {

constexpr std::string_view find_sql =
    "SELECT track_id, plain, synced, source, fetched_at, lrclib_id\n"
    "FROM lyrics\n"
    "WHERE track_id = ?";

constexpr std::string_view upsert_sql =
    "INSERT INTO lyrics (track_id, plain, synced, source, fetched_at, lrclib_id)\n"
    "VALUES (?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(track_id) DO UPDATE SET\n"
    "  plain      = excluded.plain,\n"
    "  synced     = excluded.synced,\n"
    "  source     = excluded.source,\n"
    "  fetched_at = excluded.fetched_at,\n"
    "  lrclib_id  = excluded.lrclib_id\n"
    "RETURNING track_id, plain, synced, source, fetched_at, lrclib_id";

// On a conflict plain, synced and lrclib_id are left out of the SET list; adding them would wipe
// stored lyrics after a failed lookup.
constexpr std::string_view not_found_sql =
    "INSERT INTO lyrics (track_id, plain, synced, source, fetched_at, lrclib_id)\n"
    "VALUES (?, NULL, NULL, ?, ?, NULL)\n"
    "ON CONFLICT(track_id) DO UPDATE SET\n"
    "  source     = excluded.source,\n"
    "  fetched_at = excluded.fetched_at";

// Whole seconds since the system clock's epoch, the fraction cut off: 1000.9 s gives 1000.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

db::DbResult<Lyrics> from_row(const db::Row& row) {
  Lyrics out;
  auto id = row.get<std::string>(0);
  if (!id) return std::unexpected(id.error());
  out.track_id = std::move(*id);
  // The test is on the decode result, not on the text: a NULL column is a successful read holding
  // an empty optional.
  auto plain = row.get<std::optional<std::string>>(1);
  if (!plain) return std::unexpected(plain.error());
  out.plain = std::move(*plain);
  auto synced = row.get<std::optional<std::string>>(2);
  if (!synced) return std::unexpected(synced.error());
  out.synced = std::move(*synced);
  auto source_text = row.get<std::string>(3);
  if (!source_text) return std::unexpected(source_text.error());
  // The stored text must map back to a LyricsSource; anything else becomes a decode error naming
  // the column, not a default value.
  const auto source = entity::audio_lyrics::parse_source(*source_text);
  if (!source)
    return std::unexpected(db::DbError::column_decode("source", "unknown lyrics source " + *source_text));
  out.source = *source;
  auto fetched = row.get<std::int64_t>(4);
  if (!fetched) return std::unexpected(fetched.error());
  out.fetched_at = *fetched;
  auto lrclib = row.get<std::optional<std::int64_t>>(5);
  if (!lrclib) return std::unexpected(lrclib.error());
  out.lrclib_id = *lrclib;
  return out;
}

}  // namespace

db::DbResult<std::optional<Lyrics>> LyricsRepository::find_by_track_id(db::Executor ex,
                                                                       const std::string& track_id) {
  return db::Query(find_sql).bind(track_id).fetch_optional<Lyrics>(ex, from_row);
}

db::DbResult<Lyrics> LyricsRepository::upsert(db::Executor ex,
                                              const entity::audio_lyrics::LyricsUpsert& row) {
  // Binds follow the column list. A conflict overwrites all five other columns, so an absent text
  // or id replaces a stored one with NULL.
  return db::Query(upsert_sql)
      .bind(row.track_id)
      .bind(row.plain)
      .bind(row.synced)
      .bind(std::string(entity::audio_lyrics::to_text(row.source)))
      .bind(now_seconds())
      .bind(row.lrclib_id)
      .fetch_one<Lyrics>(ex, from_row);
}

db::DbResult<void> LyricsRepository::mark_not_found(db::Executor ex, const std::string& track_id) {
  // Three binds suffice because the NULLs are literals in the statement; the source comes first
  // after the id, then the time.
  return db::Query(not_found_sql)
      .bind(track_id)
      .bind(std::string(entity::audio_lyrics::to_text(LyricsSource::none)))
      .bind(now_seconds())
      .run(ex);
}

db::DbResult<void> LyricsRepository::delete_by_track_id(db::Executor ex, const std::string& track_id) {
  return db::Query("DELETE FROM lyrics WHERE track_id = ?").bind(track_id).run(ex);
}

}  // namespace kal::repository::audio_lyrics
