/*
 * Creates, updates, reads back, previews and counts playlists defined by rules. Creating and
 * updating both compile the rules first, write the row next and refresh its stored track count
 * last, so rules that do not compile are refused before the table is touched. Preview and count
 * run the engine on rules given by the caller and store nothing.
 */
#include "commands/playlist/smart_playlist_command.hpp"

#include "core/smart_playlist/engine.hpp"
#include "platform/db/query.hpp"
#include "platform/json/text.hpp"
#include "repository/playlist/playlist_repository.hpp"

namespace kal::commands::playlist {

namespace db = platform::db;
namespace smart = core::smart_playlist;
using repository::playlist::PlaylistRepository;

namespace {

// The definition as stored, once it is known to compile.
Result<std::string> stored_text(const smart::SmartRules& rules) {
  // The clauses built here are thrown away; only whether they build matters. The where part is
  // tried first, so its error is the one reported when both fail.
  if (auto where = smart::rules::build_where(rules); !where) return fail(std::move(where.error()));
  if (auto order = smart::rules::build_order(rules); !order) return fail(std::move(order.error()));
  return smart::smart_rules::to_json(rules);
}

}  // namespace

smart::RuleVocabulary get_rule_vocabulary() {
  return smart::rule_vocabulary();
}

// A missing source is stored as 0, and a missing is_mix counts as false. The id is returned even
// if the count refresh afterwards fails.
Result<std::int64_t> create_smart_playlist(const state::AppState& state, std::int64_t profil_id,
                                           const std::string& name, const std::optional<std::string>& color,
                                           const std::optional<std::string>& icon,
                                           const smart::SmartRules& rules, std::optional<bool> is_mix,
                                           std::optional<std::int64_t> source_id) {
  auto text = stored_text(rules);
  if (!text) return fail(std::move(text.error()));
  const bool mix = is_mix.value_or(false);
  // The binds must follow the column order. There are nine columns but eight binds, because
  // is_smart is the literal 1 between icon and rules.
  auto id =
      db::Query(
          "INSERT INTO playlists (profil_id, name, color, icon, is_smart, rules, is_mix, pinned, source_id) "
          "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?) RETURNING id")
          .bind(profil_id)
          .bind(name)
          .bind(color.value_or("#8b5cf6"))
          .bind(icon.value_or("lucide:sparkles"))
          .bind(*text)
          .bind(mix)
          .bind(!mix)
          .bind(source_id.value_or(0))
          .fetch_one<std::int64_t>(*state.pool);
  if (!id) return fail("Création : " + id.error().text());
  refresh_count(*state.pool, *id, rules);
  return *id;
}

// An absent name, colour or icon is bound as NULL, and COALESCE then keeps the stored value; an
// empty string is not NULL and replaces it. The rules are always replaced, and is_smart = 1 turns
// a plain playlist into a smart one. is_mix, pinned and the source stay as they were.
Result<void> update_smart_playlist(const state::AppState& state, std::int64_t playlist_id,
                                   const std::optional<std::string>& name,
                                   const std::optional<std::string>& color,
                                   const std::optional<std::string>& icon, const smart::SmartRules& rules) {
  auto text = stored_text(rules);
  if (!text) return fail(std::move(text.error()));
  auto updated = db::Query(
                     "UPDATE playlists SET name = COALESCE(?, name), color = COALESCE(?, color), "
                     "icon = COALESCE(?, icon), rules = ?, is_smart = 1, updated_at = CURRENT_TIMESTAMP "
                     "WHERE id = ?")
                     .bind(name)
                     .bind(color)
                     .bind(icon)
                     .bind(*text)
                     .bind(playlist_id)
                     .run(*state.pool);
  if (!updated) return fail("Mise à jour : " + updated.error().text());
  refresh_count(*state.pool, playlist_id, rules);
  return {};
}

Result<platform::json::Json> get_smart_playlist_rules(const state::AppState& state,
                                                      std::int64_t playlist_id) {
  auto text = PlaylistRepository::find_rules(*state.pool, playlist_id);
  if (!text) return fail("Lecture : " + text.error().text());
  // A playlist without stored rules answers JSON null, which is not an error.
  if (!*text) return platform::json::Json(nullptr);
  auto rules = smart::smart_rules::from_json(**text);
  if (!rules) return fail("Règles illisibles : " + rules.error());
  // The rules are parsed and written out again, so the caller gets the form to_json produces and
  // not the raw stored text.
  return platform::json::parse(smart::smart_rules::to_json(*rules));
}

// Engine and serialisation errors are passed on without a prefix.
Result<handler::JsonText> preview_smart_playlist(const state::AppState& state, const smart::SmartRules& rules,
                                                 std::optional<std::int64_t> source_id) {
  auto rows = smart::engine::evaluate(*state.pool, rules, 0, source_id);
  if (!rows) return fail(std::move(rows.error()));
  auto text = mapper::playlist::playlist_tracks_json(*rows);
  if (!text) return fail(std::move(text.error()));
  return handler::JsonText{std::move(*text)};
}

// An absent source is handed to the engine as absent, whereas refresh_count always passes a
// definite one, so the two may count over different tracks.
Result<std::int64_t> count_smart_playlist(const state::AppState& state, const smart::SmartRules& rules,
                                          std::optional<std::int64_t> source_id) {
  return smart::engine::count(*state.pool, rules, source_id);
}

// Call it after the row is written, because the source is read from the stored playlist. If that
// lookup fails, source 0 is used, the same default as in create_smart_playlist.
void refresh_count(db::Pool& pool, std::int64_t playlist_id, const smart::SmartRules& rules) {
  const std::int64_t source = PlaylistRepository::source_of(pool, playlist_id).value_or(0);
  auto count = smart::engine::count(pool, rules, source);
  // A failed count leaves the previous track_count in place. The caller is not told, since the
  // playlist itself is already saved.
  if (!count) return;
  (void)db::Query("UPDATE playlists SET track_count = ? WHERE id = ?")
      .bind(*count)
      .bind(playlist_id)
      .run(pool);
}

}  // namespace kal::commands::playlist
