#pragma once
// Statements on the table profil. Stateless; blocking; each operation is one
// statement on any executor (in practice the pool). Errors are the database
// layer's, unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/profil/profil.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::profil {

// A profile as the settings export carries it, active or not.
struct ProfilExport {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  std::optional<std::string> avatar;
  std::optional<std::string> bio;
  entity::profil::ProfilRole role = entity::profil::ProfilRole::User;
};

struct ProfilRepository {
  using Profil = entity::profil::Profil;
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The active profiles in ascending id order. A row that cannot be read
  // (a role outside the three) fails the whole read.
  static DbResult<std::vector<Profil>> find_all_active(platform::db::Executor ex);
  // Active or not; the row-not-found error when no profile has the id.
  static DbResult<Profil> find_profile_by_id(platform::db::Executor ex, std::int64_t id);
  // A new active 'user' profile, values stored unchanged; its id.
  static DbResult<std::int64_t> create(platform::db::Executor ex, std::string_view name,
                                       const std::optional<std::string>& avatar, std::string_view color);
  // Name, avatar and colour, and updated_at now; a missing id changes nothing.
  static DbResult<void> update(platform::db::Executor ex, std::int64_t id, std::string_view name,
                               const std::optional<std::string>& avatar, std::string_view color);
  // Deletes the row (the owned rows of other tables go by cascade); a missing
  // id deletes nothing. The schema's trigger refuses id 1.
  static DbResult<void> delete_by_id(platform::db::Executor ex, std::int64_t id);
  // How many profiles name `avatar` as theirs.
  static DbResult<std::int64_t> count_by_avatar(platform::db::Executor ex, std::string_view avatar);
  // Every profile, by id.
  static DbResult<std::vector<ProfilExport>> find_all_for_export(platform::db::Executor ex);
};

// One result row by column name, types strict.
platform::db::DbResult<entity::profil::Profil> profil_from_row(const platform::db::Row& row);

}  // namespace kal::repository::profil
