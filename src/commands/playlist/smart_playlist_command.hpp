#pragma once
// Smart playlists and mixes: created, edited, read, previewed and counted
// from their definitions. Every definition stored here compiles.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/command.hpp"
#include "core/smart_playlist/field.hpp"
#include "core/smart_playlist/rules.hpp"
#include "mapper/playlist/playlist_track_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playlist {

core::smart_playlist::RuleVocabulary get_rule_vocabulary();

// The new playlist's id. Errors: the compiler's texts, "Règles : {}",
// "Création : {}".
Result<std::int64_t> create_smart_playlist(const state::AppState& state, std::int64_t profil_id,
                                           const std::string& name, const std::optional<std::string>& color,
                                           const std::optional<std::string>& icon,
                                           const core::smart_playlist::SmartRules& rules,
                                           std::optional<bool> is_mix, std::optional<std::int64_t> source_id);

// Absent name, colour or icon keep theirs; the rules are replaced. Errors:
// the compiler's texts, "Règles : {}", "Mise à jour : {}".
Result<void> update_smart_playlist(const state::AppState& state, std::int64_t playlist_id,
                                   const std::optional<std::string>& name,
                                   const std::optional<std::string>& color,
                                   const std::optional<std::string>& icon,
                                   const core::smart_playlist::SmartRules& rules);

// The stored definition in its written form; null for a plain playlist or
// an unknown id. Errors: "Lecture : {}", "Règles illisibles : {}".
Result<platform::json::Json> get_smart_playlist_rules(const state::AppState& state, std::int64_t playlist_id);

// The matching tracks as rows of playlist 0, of `source_id` when given,
// written as their JSON array.
Result<handler::JsonText> preview_smart_playlist(const state::AppState& state,
                                                 const core::smart_playlist::SmartRules& rules,
                                                 std::optional<std::int64_t> source_id);

Result<std::int64_t> count_smart_playlist(const state::AppState& state,
                                          const core::smart_playlist::SmartRules& rules,
                                          std::optional<std::int64_t> source_id);

// Stores the number of tracks the definition matches in the playlist's own
// source; a failure keeps the old count. Blocking.
void refresh_count(platform::db::Pool& pool, std::int64_t playlist_id,
                   const core::smart_playlist::SmartRules& rules);

}  // namespace kal::commands::playlist
