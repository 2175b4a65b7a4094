/*
 * Stores three things per profile: saved stations, recently played stations and the titles heard
 * on them. Saved and recent stations share read_station for their common columns, and view_of,
 * recent_of and title_of turn rows into entities. Recording and trimming are separate calls, so
 * the recent list and the title log stay bounded only if the caller trims after adding. Most
 * operations are one statement on the caller's executor; reorder and clear_history open write
 * transactions of their own.
 */
#include "repository/radio/radio_repository.hpp"

#include <fmt/format.h>

#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"

namespace kal::repository::radio {
namespace db = platform::db;

namespace {

constexpr std::string_view touch_played_sql = "UPDATE radio_stations SET last_played_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view add_title_sql =
    "INSERT INTO radio_titles (profil_id, station, stream_url, title) VALUES (?, ?, ?, ?)";
// Numbered placeholders let the profile be bound once and used twice. With ids 4, 7 and 9 and a
// limit of 2, the inner query keeps 9 and 7 and the delete removes 4. The outer profile test is
// needed as well, or the titles of other profiles would go too.
constexpr std::string_view trim_titles_sql =
    "DELETE FROM radio_titles WHERE profil_id = ?1 AND id NOT IN (SELECT id FROM radio_titles WHERE profil_id = ?1 "
    "ORDER BY id DESC LIMIT ?2)";

// Shared by find_one and find_by_profile. The names must cover what view_of reads, since the
// fields are looked up by column name.
constexpr std::string_view station_columns =
    "id, uuid, name, stream_url, homepage, favicon_url, logo_path, country_code, tags, codec, bitrate, "
    "reduced_quality, position, last_played_at, created_at";
constexpr std::string_view find_id_sql = "SELECT id FROM radio_stations WHERE profil_id = ? AND stream_url = ?";
// A new station goes to the end of its profile's list: MAX is NULL for an empty list, so -1 + 1
// gives 0, and with positions 0, 1 and 4 the next is 5. The profile is therefore bound twice,
// first and last.
constexpr std::string_view insert_sql =
    "INSERT INTO radio_stations\n"
    "(profil_id, uuid, name, stream_url, homepage, favicon_url, country_code, tags, codec, bitrate, reduced_quality, "
    "position)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,\n"
    "(SELECT COALESCE(MAX(position), -1) + 1 FROM radio_stations WHERE profil_id = ?))";
// The profile condition makes an id that belongs to another profile match nothing, so a stray id
// in the list cannot move someone else's station.
constexpr std::string_view reorder_sql = "UPDATE radio_stations SET position = ? WHERE id = ? AND profil_id = ?";
constexpr std::string_view remove_sql = "DELETE FROM radio_stations WHERE id = ?";
constexpr std::string_view rename_sql = "UPDATE radio_stations SET name = ? WHERE id = ?";
constexpr std::string_view set_stream_sql =
    "UPDATE radio_stations SET stream_url = ?, codec = ?, bitrate = ?, reduced_quality = ? WHERE id = ?";
constexpr std::string_view set_logo_sql = "UPDATE radio_stations SET logo_path = ? WHERE id = ?";
// CURRENT_TIMESTAMP counts whole seconds, so two stations played within one second tie; the id
// then decides and keeps the order stable.
constexpr std::string_view recent_sql =
    "SELECT id, uuid, name, stream_url, homepage, favicon_url, logo_path, country_code, tags, codec, bitrate,\n"
    "reduced_quality, played_at\n"
    "FROM radio_recent WHERE profil_id = ? ORDER BY played_at DESC, id DESC";
// There is one row per profile and stream: playing a station again refreshes that row and its
// played_at, and the row keeps its id. The logo is the exception to overwriting, as COALESCE keeps
// the stored path when the new one is NULL.
constexpr std::string_view record_recent_sql =
    "INSERT INTO radio_recent\n"
    "               (profil_id, uuid, name, stream_url, homepage, favicon_url, logo_path, country_code, tags, codec, "
    "bitrate, reduced_quality)\n"
    "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "             ON CONFLICT(profil_id, stream_url) DO UPDATE SET\n"
    "               uuid = excluded.uuid, name = excluded.name, homepage = excluded.homepage, favicon_url = "
    "excluded.favicon_url,\n"
    "               logo_path = COALESCE(excluded.logo_path, radio_recent.logo_path), country_code = "
    "excluded.country_code,\n"
    "               tags = excluded.tags, codec = excluded.codec, bitrate = excluded.bitrate,\n"
    "               reduced_quality = excluded.reduced_quality, played_at = CURRENT_TIMESTAMP";
// Uses the same order as recent_sql, so the rows removed are exactly the tail of the list that
// recent returns.
constexpr std::string_view trim_recent_sql =
    "DELETE FROM radio_recent WHERE profil_id = ? AND id NOT IN\n"
    "               (SELECT id FROM radio_recent WHERE profil_id = ? ORDER BY played_at DESC, id DESC LIMIT ?)";
// The logo is borrowed from the recent station with the same stream. LEFT JOIN keeps titles whose
// station has been trimmed from the recent list; they come back without a logo. A stream is unique
// per profile there, so a title is not doubled.
constexpr std::string_view titles_sql =
    "SELECT t.id, t.station, t.stream_url, t.title, t.played_at, r.logo_path\n"
    "FROM radio_titles t\n"
    "LEFT JOIN radio_recent r ON r.profil_id = t.profil_id AND r.stream_url = t.stream_url\n"
    "WHERE t.profil_id = ? ORDER BY t.id DESC LIMIT ?";
constexpr std::string_view clear_titles_sql = "DELETE FROM radio_titles WHERE profil_id = ?";
constexpr std::string_view clear_recent_sql = "DELETE FROM radio_recent WHERE profil_id = ?";

template <class T>
db::DbResult<void> read(const db::Row& row, std::string_view name, T& out) {
  // The value is moved out only after the check, so a failed read leaves the field as it was.
  auto value = row.get<T>(name);
  if (!value) return db::fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// Each column into the field of its name; the first failure stops.
#define KAL_READ(row, record, field) \
  if (auto r = read(row, #field, record.field); !r) return db::fail(std::move(r.error()))

// The columns a saved and a recent station share.
template <class Station>
db::DbResult<void> read_station(const db::Row& row, Station& v) {
  // KAL_READ returns from the enclosing function on failure, so the columns after a bad one are
  // not read and v stays partly filled; the callers drop it in that case. The field name doubles
  // as the column name, so renaming a field means changing the SELECT lists too.
  KAL_READ(row, v, id);
  KAL_READ(row, v, uuid);
  KAL_READ(row, v, name);
  KAL_READ(row, v, stream_url);
  KAL_READ(row, v, homepage);
  KAL_READ(row, v, favicon_url);
  KAL_READ(row, v, logo_path);
  KAL_READ(row, v, country_code);
  KAL_READ(row, v, tags);
  KAL_READ(row, v, codec);
  KAL_READ(row, v, bitrate);
  KAL_READ(row, v, reduced_quality);
  return {};
}

db::DbResult<entity::radio::RadioView> view_of(const db::Row& row) {
  entity::radio::RadioView v;
  // The shared columns come first; the three below exist only for saved stations.
  if (auto r = read_station(row, v); !r) return db::fail(std::move(r.error()));
  KAL_READ(row, v, position);
  KAL_READ(row, v, last_played_at);
  KAL_READ(row, v, created_at);
  return v;
}

db::DbResult<entity::radio::RadioRecent> recent_of(const db::Row& row) {
  entity::radio::RadioRecent v;
  if (auto r = read_station(row, v); !r) return db::fail(std::move(r.error()));
  KAL_READ(row, v, played_at);
  return v;
}

// Does not use read_station, because a title row has few of its columns; logo_path comes from the
// joined recent station.
db::DbResult<entity::radio::RadioTitle> title_of(const db::Row& row) {
  entity::radio::RadioTitle v;
  KAL_READ(row, v, id);
  KAL_READ(row, v, station);
  KAL_READ(row, v, stream_url);
  KAL_READ(row, v, title);
  KAL_READ(row, v, played_at);
  KAL_READ(row, v, logo_path);
  return v;
}

#undef KAL_READ

// Packs the tags into one text column: "jazz" and "live" become "jazz,live", and no tags give an
// empty string. The comma goes before a tag once there is text, so none trails.
std::string joined(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& tag : tags) {
    if (!out.empty()) out += ',';
    out += tag;
  }
  return out;
}

}  // namespace

db::DbResult<std::optional<entity::radio::RadioView>> RadioRepository::find_one(db::Executor ex, std::int64_t id) {
  // Only the constant column list is formatted into the text; the id goes through bind. An unknown
  // id gives an empty optional, not an error.
  return db::Query(fmt::format("SELECT {} FROM radio_stations WHERE id = ?", station_columns))
      .bind(id)
      .fetch_optional<entity::radio::RadioView>(ex, view_of);
}

db::DbResult<std::vector<entity::radio::RadioView>> RadioRepository::find_by_profile(db::Executor ex,
                                                                                     std::int64_t profile) {
  // The creation time and then the id settle equal positions, so the order does not change from
  // one read to the next.
  return db::Query(fmt::format("SELECT {} FROM radio_stations WHERE profil_id = ? ORDER BY position, created_at, id",
                               station_columns))
      .bind(profile)
      .fetch_all<entity::radio::RadioView>(ex, view_of);
}

db::DbResult<std::int64_t> RadioRepository::add(db::Executor ex, std::int64_t profile,
                                                const entity::radio::RadioResult& s) {
  // The stream address identifies a station within a profile. If it is already saved, its id is
  // returned and the stored name, tags and position stay as they are, so adding twice makes no
  // second row.
  auto found = db::Query(find_id_sql).bind(profile).bind(s.stream_url).fetch_optional<std::int64_t>(ex);
  if (!found) return db::fail(std::move(found.error()));
  if (*found) return **found;
  auto inserted = db::Query(insert_sql)
                      .bind(profile)
                      .bind(s.uuid)
                      .bind(s.name)
                      .bind(s.stream_url)
                      .bind(s.homepage)
                      .bind(s.favicon)
                      .bind(s.country_code)
                      .bind(joined(s.tags))
                      .bind(s.codec)
                      .bind(s.bitrate)
                      .bind(s.reduced_quality)
                      .bind(profile)
                      .execute(ex);
  if (!inserted) return db::fail(std::move(inserted.error()));
  // The id belongs to the insert just executed, as it is taken from that statement's own result.
  return inserted->last_insert_rowid;
}

db::DbResult<void> RadioRepository::reorder(db::Pool& pool, std::int64_t profile, const std::vector<std::int64_t>& ids) {
  // One transaction holds all the updates, so readers do not see a half-sorted list.
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  // The index in the list becomes the position: ids 12, 5, 9 get 0, 1, 2. Stations not in the list
  // keep their old position and may then tie with a listed one.
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (auto r = db::Query(reorder_sql).bind(static_cast<std::int64_t>(i)).bind(ids[i]).bind(profile).run(*tx); !r)
      return r;  // rolled back with the transaction
  // Needed for the new positions to last; without the commit they would be rolled back when tx is
  // destroyed.
  return tx->commit();
}

db::DbResult<void> RadioRepository::remove(db::Executor ex, std::int64_t id) {
  return db::Query(remove_sql).bind(id).run(ex);
}

db::DbResult<void> RadioRepository::rename(db::Executor ex, std::int64_t id, std::string_view name) {
  return db::Query(rename_sql).bind(name).bind(id).run(ex);
}

db::DbResult<void> RadioRepository::set_stream(db::Executor ex, std::int64_t id,
                                               const entity::radio::StreamVariant& v) {
  // Address, codec, bitrate and the reduced flag change in one statement, so the stored quality
  // describes the stored stream.
  return db::Query(set_stream_sql).bind(v.stream_url).bind(v.codec).bind(v.bitrate).bind(v.reduced_quality).bind(id).run(ex);
}

db::DbResult<void> RadioRepository::set_logo(db::Executor ex, std::int64_t id, std::string_view path) {
  return db::Query(set_logo_sql).bind(path).bind(id).run(ex);
}

db::DbResult<std::vector<entity::radio::RadioRecent>> RadioRepository::recent(db::Executor ex, std::int64_t profile) {
  return db::Query(recent_sql).bind(profile).fetch_all<entity::radio::RadioRecent>(ex, recent_of);
}

db::DbResult<void> RadioRepository::record_recent(db::Executor ex, std::int64_t profile,
                                                  const entity::radio::RadioResult& s,
                                                  const std::optional<std::string>& logo_path) {
  // The logo is bound seventh, between favicon and country, which add has no counterpart for.
  // Passing no logo keeps the one already stored for that stream.
  return db::Query(record_recent_sql)
      .bind(profile)
      .bind(s.uuid)
      .bind(s.name)
      .bind(s.stream_url)
      .bind(s.homepage)
      .bind(s.favicon)
      .bind(logo_path)
      .bind(s.country_code)
      .bind(joined(s.tags))
      .bind(s.codec)
      .bind(s.bitrate)
      .bind(s.reduced_quality)
      .run(ex);
}

db::DbResult<void> RadioRepository::trim_recent(db::Executor ex, std::int64_t profile, std::int64_t keep) {
  // The profile is bound once for the delete and once for the inner query, as the placeholders
  // here are not numbered. A keep of 0 empties the list.
  return db::Query(trim_recent_sql).bind(profile).bind(profile).bind(keep).run(ex);
}

db::DbResult<std::vector<entity::radio::RadioTitle>> RadioRepository::titles(db::Executor ex, std::int64_t profile,
                                                                             std::int64_t limit) {
  // Newest first by id, at most limit rows.
  return db::Query(titles_sql).bind(profile).bind(limit).fetch_all<entity::radio::RadioTitle>(ex, title_of);
}

// Clears the title log alone; the recent stations stay, unlike in clear_history.
db::DbResult<void> RadioRepository::clear_titles(db::Executor ex, std::int64_t profile) {
  return db::Query(clear_titles_sql).bind(profile).run(ex);
}

db::DbResult<void> RadioRepository::clear_history(db::Pool& pool, std::int64_t profile) {
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  // Both deletes share the transaction: if the second fails, the early return skips the commit and
  // the recent stations are still there. Saved stations are not touched.
  if (auto r = db::Query(clear_recent_sql).bind(profile).run(*tx); !r) return r;
  if (auto r = db::Query(clear_titles_sql).bind(profile).run(*tx); !r) return r;
  return tx->commit();
}

db::DbResult<void> RadioRepository::touch_played(db::Executor ex, std::int64_t id) {
  // Marks a saved station by its own id; the recent list has its own time, set by record_recent.
  return db::Query(touch_played_sql).bind(id).run(ex);
}

db::DbResult<void> RadioRepository::add_title(db::Executor ex, std::int64_t profile, std::string_view station,
                                              std::string_view stream_url, std::string_view title) {
  // A plain insert, so the same title sent twice makes two rows; telling repeats apart is left to
  // the caller.
  return db::Query(add_title_sql).bind(profile).bind(station).bind(stream_url).bind(title).run(ex);
}

db::DbResult<void> RadioRepository::trim_titles(db::Executor ex, std::int64_t profile, std::int64_t keep) {
  // The bind order matters: profile is ?1 and keep is ?2. Newest is judged by id, as in titles, so
  // what remains is the start of that list.
  return db::Query(trim_titles_sql).bind(profile).bind(keep).run(ex);
}

}  // namespace kal::repository::radio
