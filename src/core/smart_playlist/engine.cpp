#include "core/smart_playlist/engine.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/smart_playlist/field.hpp"
#include "platform/db/executor.hpp"

namespace kal::core::smart_playlist::engine {

namespace db = platform::db;

namespace {

constexpr std::string_view select_list =
    "SELECT 0 AS playlist_item_id, ? AS playlist_id, 0 AS sort_index, lt.id AS library_track_id, "
    "lt.title AS title, COALESCE(lt.duration, lc.duration) AS duration, lt.play_count AS play_count, "
    "lt.track_number AS track_number, lt.disc_number AS disc_number, la.id AS album_id, "
    "la.title AS album_title, a.id AS artist_id, a.name AS artist_name, lt.file_path AS path, "
    "lc.thumbnail_path AS thumbnail_path";

// The whole track source but the file, for rows the condition's source has
// chosen in the same statement (each has its file): the file's path is the
// row's file_path copy, which triggers keep equal whoever writes.
constexpr std::string_view row_source =
    "FROM library_tracks lt\n"
    "    LEFT JOIN library_cache lc ON lc.id = lt.cache_id\n"
    "    LEFT JOIN library_albums la ON la.id = lt.library_album_id\n"
    "    LEFT JOIN artists a ON a.id = lt.artist_id";

constexpr std::string_view source_filter =
    " AND lt.library_id IN (SELECT id FROM library WHERE COALESCE(server_id, 0) = ?)";

// Parts of compiled conditions and the same values read from the track row's
// own copy: the cache entry's genre, which triggers keep equal whoever
// writes, and the kal_lower forms of the genre and the title, which every
// save writes (a text rule then compares them without calling kal_lower on
// each row; a lowered genre that a foreign writer left cleared is computed).
// Only catalogue text is rewritten: values are bound, never in the text.
// In order: the lowered genre before the genre it contains.
constexpr std::pair<std::string_view, std::string_view> row_copies[] = {
    {"kal_lower(COALESCE(lc.genre, ''))", "COALESCE(lt.genre_lower, kal_lower(COALESCE(lt.cache_genre, '')))"},
    {"lc.genre", "lt.cache_genre"},
    {"kal_lower(COALESCE(lt.title, ''))", "COALESCE(lt.title_lower, '')"},
};

// The index holding every column of the track row a condition may read from
// it alone, and those columns.
constexpr std::string_view rule_index = "idx_lt_rules";
constexpr std::string_view rule_index_columns[] = {
    "rowid",  "library_id", "file_id",        "artist_id", "cache_genre", "genre_lower",
    "rating", "play_count", "last_played_at", "favorite",  "title_lower"};

std::string with_row_copies(std::string sql) {
  for (const auto& [from, to] : row_copies)
    for (std::size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
      sql.replace(at, from.size(), to);
  return sql;
}

bool word_start(std::string_view sql, std::size_t at) {
  return at == 0 || !(std::isalnum(static_cast<unsigned char>(sql[at - 1])) || sql[at - 1] == '_');
}

bool mentions(std::string_view sql, std::string_view alias_dot) {
  for (std::size_t at = sql.find(alias_dot); at != std::string_view::npos; at = sql.find(alias_dot, at + 1))
    if (word_start(sql, at)) return true;
  return false;
}

// Whether every "lt.<column>" of `sql` is a column of the rule index.
bool reads_rule_index_only(std::string_view sql) {
  for (std::size_t at = sql.find("lt."); at != std::string_view::npos; at = sql.find("lt.", at + 3)) {
    if (!word_start(sql, at)) continue;
    std::size_t end = at + 3;
    while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
    const std::string_view column = sql.substr(at + 3, end - at - 3);
    if (std::find(std::begin(rule_index_columns), std::end(rule_index_columns), column) ==
        std::end(rule_index_columns))
      return false;
  }
  return true;
}

// The track source of a condition: the file join always (a track needs its
// file), the other joins only when the condition reads them (each joins on
// a unique key, so leaving one out keeps the rows). The track rows are read
// from the rule index when it holds every column read of them.
std::string condition_source(std::string_view condition) {
  std::string sql = "FROM library_tracks lt";
  if (reads_rule_index_only(condition) && !mentions(condition, "lc.") && !mentions(condition, "la.") &&
      !mentions(condition, "a."))
    sql += " INDEXED BY " + std::string(rule_index);
  sql += "\n    INNER JOIN library_files lf ON lf.id = lt.file_id";
  if (mentions(condition, "lc.")) sql += "\n    LEFT JOIN library_cache lc ON lc.id = lt.cache_id";
  if (mentions(condition, "la.")) sql += "\n    LEFT JOIN library_albums la ON la.id = lt.library_album_id";
  if (mentions(condition, "a.")) sql += "\n    LEFT JOIN artists a ON a.id = lt.artist_id";
  return sql;
}

// "{source}\nWHERE ({condition})" and the source filter when given; the
// whole track source when the statement reads more than the condition.
std::string body(const Compiled& where, bool with_source, bool whole_source = false) {
  const std::string condition = with_row_copies(where.sql);
  std::string sql = whole_source ? std::string(field::track_source) : condition_source(condition);
  sql += "\nWHERE (";
  sql += condition;
  sql += ')';
  if (with_source) sql += source_filter;
  return sql;
}

}  // namespace

void bind_args(db::Query& query, std::span<const Bind> binds) {
  for (const Bind& bind : binds) std::visit([&](const auto& value) { query.bind(value); }, bind);
}

Result<std::vector<mapper::playlist::PlaylistTrackView>> evaluate(db::Pool& pool, const SmartRules& rules,
                                                                  std::int64_t playlist_id,
                                                                  std::optional<std::int64_t> source) {
  auto where = rules::build_where(rules);
  if (!where) return fail(std::move(where.error()));
  auto tail = rules::build_order(rules);
  if (!tail) return fail(std::move(tail.error()));
  const bool capped = tail->sql.find(" LIMIT ") == std::string::npos;

  // Without a sort, or in a random order, the tracks are chosen first from
  // the narrow rows, then read whole: the first by row order (the order the
  // tracks were added), or a random choice shown in a random order.
  std::string sql(select_list);
  sql += '\n';
  const bool random = rules.limit && rules.limit->sort == std::optional<std::string>("random");
  if (!rules.limit || !rules.limit->sort || random) {
    sql += row_source;
    sql += "\nWHERE lt.rowid IN (SELECT lt.rowid ";
    sql += body(*where, source.has_value());
    sql += random ? " ORDER BY RANDOM()" : " ORDER BY lt.rowid";
    sql += capped ? " LIMIT " + std::to_string(default_cap) : tail->sql.substr(tail->sql.find(" LIMIT "));
    sql += random ? ") ORDER BY RANDOM()" : ") ORDER BY lt.rowid";
  } else {
    sql += body(*where, source.has_value(), true);
    sql += tail->sql;
    if (capped) sql += " LIMIT " + std::to_string(default_cap);
  }

  db::Query query(sql);
  query.bind(playlist_id);
  bind_args(query, where->binds);
  if (source) query.bind(*source);
  bind_args(query, tail->binds);

  auto rows = query.fetch_all<mapper::playlist::PlaylistTrackView>(
      db::Executor(pool), mapper::playlist::playlist_track_view_from_row);
  if (!rows) return fail("Évaluation des règles : " + rows.error().text());
  return std::move(*rows);
}

Result<std::int64_t> count(db::Pool& pool, const SmartRules& rules, std::optional<std::int64_t> source) {
  auto where = rules::build_where(rules);
  if (!where) return fail(std::move(where.error()));

  db::Query query("SELECT COUNT(*)\n" + body(*where, source.has_value()));
  bind_args(query, where->binds);
  if (source) query.bind(*source);

  auto total = query.fetch_one<std::int64_t>(db::Executor(pool));
  if (!total) return fail("Comptage : " + total.error().text());
  return *total;
}

}  // namespace kal::core::smart_playlist::engine
