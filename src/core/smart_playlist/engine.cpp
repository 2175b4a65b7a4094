#include "core/smart_playlist/engine.hpp"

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
    "la.title AS album_title, a.id AS artist_id, a.name AS artist_name, lf.path AS path, "
    "lc.thumbnail_path AS thumbnail_path";

constexpr std::string_view source_filter =
    " AND lt.library_id IN (SELECT id FROM library WHERE COALESCE(server_id, 0) = ?)";

// "{source block}\nWHERE ({condition})" and the source filter when given.
std::string body(const Compiled& where, bool with_source) {
  std::string sql(field::track_source);
  sql += "\nWHERE (";
  sql += where.sql;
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

  std::string sql(select_list);
  sql += '\n';
  sql += body(*where, source.has_value());
  sql += tail->sql;
  if (capped) sql += " LIMIT " + std::to_string(default_cap);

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
