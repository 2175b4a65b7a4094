#include "repository/radio/radio_repository.hpp"

#include "platform/db/query.hpp"

namespace kal::repository::radio {
namespace db = platform::db;

namespace {

constexpr std::string_view touch_played_sql = "UPDATE radio_stations SET last_played_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view add_title_sql =
    "INSERT INTO radio_titles (profil_id, station, stream_url, title) VALUES (?, ?, ?, ?)";
constexpr std::string_view trim_titles_sql =
    "DELETE FROM radio_titles WHERE profil_id = ?1 AND id NOT IN (SELECT id FROM radio_titles WHERE profil_id = ?1 "
    "ORDER BY id DESC LIMIT ?2)";

}  // namespace

db::DbResult<void> RadioRepository::touch_played(db::Executor ex, std::int64_t id) {
  return db::Query(touch_played_sql).bind(id).run(ex);
}

db::DbResult<void> RadioRepository::add_title(db::Executor ex, std::int64_t profile, std::string_view station,
                                              std::string_view stream_url, std::string_view title) {
  return db::Query(add_title_sql).bind(profile).bind(station).bind(stream_url).bind(title).run(ex);
}

db::DbResult<void> RadioRepository::trim_titles(db::Executor ex, std::int64_t profile, std::int64_t keep) {
  return db::Query(trim_titles_sql).bind(profile).bind(keep).run(ex);
}

}  // namespace kal::repository::radio
