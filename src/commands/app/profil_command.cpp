/*
 * Checks, stores and returns the profiles, and keeps the avatar files in step with their rows.
 * Create and update validate the whole payload before the first write, then read the row back so
 * that the answer is what the database holds. Update and delete note the old avatar before they
 * write and release its file afterwards. An avatar is made beforehand by profile_avatar_import,
 * whose answer is the path a profile may then carry.
 */
#include "commands/app/profil_command.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/audio_metadata/injector/image_prep.hpp"
#include "helper/profil/avatar_helper.hpp"
#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/text/utf8.hpp"
#include "repository/profil/profil_repository.hpp"

namespace kal::commands::app {
namespace fs = std::filesystem;
namespace avatar_helper = helper::profil::avatar_helper;
using entity::profil::Profil;
using repository::profil::ProfilRepository;

namespace {

constexpr std::size_t max_name_length = 100;  // characters, after trimming

// Counts code points, not bytes: "é" stored as two bytes counts once, so a name of 100 such
// letters takes 200 bytes and still passes. A separate combining accent counts as a character of
// its own.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) platform::text::next_code_point(text, pos);
  return count;
}

// The trimmed name, or why it is refused.
Result<std::string> checked_name(std::string_view name) {
  // Trimming comes first, so a name of blanks is refused as empty and outer spaces do not count
  // towards the limit. The view points into the caller's text, hence the owned copy returned.
  const std::string_view trimmed = platform::text::trim(name);
  if (trimmed.empty()) return fail("Le nom du profil est obligatoire");
  if (code_points(trimmed) > max_name_length) return fail("Le nom du profil dépasse 100 caractères");
  return std::string(trimmed);
}

// None, or a file the avatar import made: the asset scheme serves what is
// stored, so nothing else may be.
Result<void> checked_avatar(const std::optional<std::string>& avatar) {
  if (!avatar || avatar_helper::is_ours(*avatar)) return {};
  return fail("Avatar refusé : " + platform::text::excerpt(*avatar));
}

// The old avatar file goes only once no profile names it any more (the page
// may give one file to two profiles).
void release_avatar(const state::AppState& state, const std::optional<std::string>& avatar) {
  if (!avatar) return;
  auto users = ProfilRepository::count_by_avatar(state.pool, *avatar);
  // When the count cannot be read the file is kept: an unused file does less harm than a profile
  // without its picture.
  if (users && *users == 0) avatar_helper::remove_if_ours(avatar);
}

}  // namespace

Result<CreateProfilPayload> read_json(const nlohmann::ordered_json& json, std::type_identity<CreateProfilPayload>) {
  CreateProfilPayload p;
  platform::json::RecordReader r(json, "struct CreateProfilPayload");
  r.field("name", p.name).field("avatar", p.avatar).field("color", p.color);
  // Field errors are not tested one by one; finish answers either the filled record or the error.
  return r.finish(std::move(p));
}

Result<UpdateProfilPayload> read_json(const nlohmann::ordered_json& json, std::type_identity<UpdateProfilPayload>) {
  UpdateProfilPayload p;
  platform::json::RecordReader r(json, "struct UpdateProfilPayload");
  r.field("id", p.id).field("name", p.name).field("avatar", p.avatar).field("color", p.color);
  return r.finish(std::move(p));
}

Result<std::vector<Profil>> get_all_profiles(const state::AppState& state) {
  auto rows = ProfilRepository::find_all_active(state.pool);
  if (!rows) return fail("Failed to get profils : " + rows.error().text());
  return std::move(*rows);
}

Result<Profil> get_profile(const state::AppState& state, std::int64_t profil_id) {
  auto row = ProfilRepository::find_profile_by_id(state.pool, profil_id);
  if (!row) return fail("Failed to get profil : " + row.error().text());
  return std::move(*row);
}

Result<Profil> create_profile(const state::AppState& state, CreateProfilPayload payload) {
  auto name = checked_name(payload.name);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto avatar = checked_avatar(payload.avatar); !avatar) return std::unexpected(std::move(avatar.error()));
  // The trimmed form is what gets stored: "  Léa " becomes "Léa".
  payload.name = std::move(*name);
  auto id = ProfilRepository::create(state.pool, payload.name, payload.avatar, payload.color);
  if (!id) return fail("Failed to create profil : " + id.error().text());
  auto row = ProfilRepository::find_profile_by_id(state.pool, *id);
  if (!row) return fail("Failed to create profil : " + row.error().text());
  return std::move(*row);
}

Result<Profil> update_profile(const state::AppState& state, UpdateProfilPayload payload) {
  auto name = checked_name(payload.name);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto avatar = checked_avatar(payload.avatar); !avatar) return std::unexpected(std::move(avatar.error()));
  payload.name = std::move(*name);
  std::optional<std::string> replaced;
  // The old path has to be read now, as the update overwrites it. It is noted only when the avatar
  // changes, a change to none included; if the read fails, no file is released and the update
  // still goes ahead.
  if (auto stored = ProfilRepository::find_profile_by_id(state.pool, payload.id);
      stored && stored->avatar != payload.avatar)
    replaced = std::move(stored->avatar);
  if (auto r = ProfilRepository::update(state.pool, payload.id, payload.name, payload.avatar, payload.color); !r)
    return fail("Failed to update profil : " + r.error().text());
  // Must follow the update: until then this profile's own row still names the old file, the count
  // would be at least 1 and the file would stay.
  release_avatar(state, replaced);
  auto row = ProfilRepository::find_profile_by_id(state.pool, payload.id);
  if (!row) return fail("Failed to update profil : " + row.error().text());
  return std::move(*row);
}

Result<void> delete_profile(const state::AppState& state, std::int64_t profil_id) {
  // Profile 1 is the administrator's and is refused before the database is touched.
  if (profil_id == 1) return fail("Impossible de supprimer le profil administrateur");
  std::optional<std::string> avatar;
  // Once the row is gone its avatar path can no longer be looked up. A failed read does not stop
  // the deletion; it only leaves the file in place.
  if (auto stored = ProfilRepository::find_profile_by_id(state.pool, profil_id)) avatar = std::move(stored->avatar);
  if (auto r = ProfilRepository::delete_by_id(state.pool, profil_id); !r)
    return fail("Failed to delete profil : " + r.error().text());
  release_avatar(state, avatar);
  return {};
}

Result<std::string> profile_avatar_import(const std::string& source) {
  namespace prep = core::audio_metadata::injector::image_prep;
  const fs::path dir = avatar_helper::avatars_dir();
  // A FIFO or a device in the picture's place would block the decoder's open.
  struct stat st {};
  // stat does not open the file, so it cannot hang on a FIFO, and it follows links: a link to a
  // regular picture is accepted. errno is read at once, before another call can change it.
  if (::stat(source.c_str(), &st) != 0)
    return fail("image illisible : " + std::error_code(errno, std::generic_category()).message());
  if (!S_ISREG(st.st_mode)) return fail(std::string("image illisible : not a regular file"));
  // A value here means failure, the reverse of the Result tests around it. The folder has to be
  // ready before square_avatar writes into it.
  if (auto error = avatar_helper::prepare_avatars_dir(dir)) return fail(std::move(*error));
  auto made = prep::square_avatar(source, dir);
  if (!made) return fail(std::move(made.error()));
  // The answer travels as JSON, which needs UTF-8, while a Linux path may hold other bytes.
  return platform::text::to_utf8_lossy(made->string());
}

}  // namespace kal::commands::app
