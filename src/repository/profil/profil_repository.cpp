/*
 * Runs one SQL statement per operation on the profil table and turns the result rows into
 * entities. Full reads decode through profil_from_row and the export through a smaller mapper of
 * its own; both hand the role column to role_of, so an unknown role text fails the same way on
 * either path. Writes bind their values in placeholder order and return the outcome of the
 * statement as it is. Nothing is kept between calls.
 */
#include "repository/profil/profil_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::profil {

namespace db = platform::db;
using entity::profil::Profil;
using entity::profil::ProfilRole;

namespace {

// The is_active filter applies to this list alone: the lookup by id, the avatar count and the
// export also see inactive profiles.
constexpr std::string_view find_all_active_sql =
    "SELECT id, name, avatar, color, bio, role, is_active, created_at, updated_at FROM profil "
    "WHERE is_active = 1 ORDER BY id ASC";
constexpr std::string_view find_by_id_sql =
    "SELECT id, name, avatar, color, bio, role, is_active, created_at, updated_at FROM profil "
    "WHERE id = ? LIMIT 1";
// Role and active flag are fixed in the text, so callers cannot choose them. RETURNING makes the
// insert yield a one-column row, which is how create can read the new id with fetch_one.
constexpr std::string_view create_sql =
    "INSERT INTO profil (name, avatar, color, role, is_active) VALUES (?, ?, ?, 'user', 1) RETURNING id";
// The id is the last placeholder, after the three values; bio, role and is_active are left as
// stored.
constexpr std::string_view update_sql =
    "UPDATE profil SET name = ?, avatar = ?, color = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view delete_sql = "DELETE FROM profil WHERE id = ?";
constexpr std::string_view count_by_avatar_sql = "SELECT COUNT(*) FROM profil WHERE avatar = ?";
constexpr std::string_view export_sql = "SELECT id, name, color, avatar, bio, role FROM profil ORDER BY id";

// The column is looked up before it is read, so a SELECT that forgot it reports a missing column,
// while a stored text that role_from_text does not know reports a decode error quoting that text.
db::DbResult<ProfilRole> role_of(const db::Row& row) {
  const auto index = row.find("role");
  if (!index) return db::fail(db::Row::missing_column("role"));
  auto text = row.get<std::string>(*index);
  if (!text) return db::fail(std::move(text.error()));
  const auto role = entity::profil::role_from_text(*text);
  if (!role) return db::fail(db::DbError::column_decode("role", "invalid value \"" + *text + "\" for enum ProfilRole"));
  return *role;
}

}  // namespace

db::DbResult<Profil> profil_from_row(const db::Row& row) {
  Profil p;
  db::Timestamp created{};
  std::optional<db::Timestamp> updated;
  db::RowReader r(row);
  // The reader carries its error through the chain, so one test afterwards covers all five
  // columns. Columns are matched by name, not by their place in the SELECT.
  r("id", p.id)("name", p.name)("avatar", p.avatar)("color", p.color)("bio", p.bio);
  if (!r) return db::fail(r.error());
  auto role = role_of(row);
  if (!role) return db::fail(std::move(role.error()));
  p.role = *role;
  // The same reader goes on with the remaining columns, so it has to be tested again. Only
  // updated_at is read into an optional; created_at must hold a value.
  r("is_active", p.is_active)("created_at", created)("updated_at", updated);
  if (!r) return db::fail(r.error());
  p.created_at = created;
  p.updated_at = updated;
  return p;
}

db::DbResult<std::vector<Profil>> ProfilRepository::find_all_active(db::Executor ex) {
  return db::Query(find_all_active_sql).fetch_all<Profil>(ex, profil_from_row);
}

db::DbResult<Profil> ProfilRepository::find_profile_by_id(db::Executor ex, std::int64_t id) {
  return db::Query(find_by_id_sql).bind(id).fetch_one<Profil>(ex, profil_from_row);
}

db::DbResult<std::int64_t> ProfilRepository::create(db::Executor ex, std::string_view name,
                                                    const std::optional<std::string>& avatar,
                                                    std::string_view color) {
  return db::Query(create_sql).bind(name).bind(avatar).bind(color).fetch_one<std::int64_t>(ex);
}

db::DbResult<void> ProfilRepository::update(db::Executor ex, std::int64_t id, std::string_view name,
                                            const std::optional<std::string>& avatar, std::string_view color) {
  return db::Query(update_sql).bind(name).bind(avatar).bind(color).bind(id).run(ex);
}

db::DbResult<void> ProfilRepository::delete_by_id(db::Executor ex, std::int64_t id) {
  return db::Query(delete_sql).bind(id).run(ex);
}

db::DbResult<std::int64_t> ProfilRepository::count_by_avatar(db::Executor ex, std::string_view avatar) {
  // COUNT(*) without grouping gives exactly one row, so an avatar nobody uses comes back as 0 and
  // not as a row-not-found error.
  return db::Query(count_by_avatar_sql).bind(avatar).fetch_one<std::int64_t>(ex);
}

db::DbResult<std::vector<ProfilExport>> ProfilRepository::find_all_for_export(db::Executor ex) {
  return db::Query(export_sql).fetch_all<ProfilExport>(ex, [](const db::Row& row) -> db::DbResult<ProfilExport> {
    ProfilExport p;
    db::RowReader r(row);
    r("id", p.id)("name", p.name)("color", p.color)("avatar", p.avatar)("bio", p.bio);
    // One bad row, here or at the role below, makes the whole export fail instead of being left
    // out.
    if (!r) return db::fail(r.error());
    auto role = role_of(row);
    if (!role) return db::fail(std::move(role.error()));
    p.role = *role;
    return p;
  });
}

}  // namespace kal::repository::profil
