/*
 * Passes the settings commands on to SettingsRepository over the state's pool. A database error
 * comes back as text behind a prefix that tells which command failed.
 */
#include "commands/app/settings_command.hpp"

#include "repository/settings/settings_repository.hpp"

namespace kal::commands::app {
using repository::settings::SettingsRepository;

Result<std::optional<std::string>> get_setting(const state::AppState& state, const std::string& key) {
  auto value = SettingsRepository::get(state.pool, key);
  if (!value) return fail("Failed to get setting: " + value.error().text());
  return std::move(*value);
}

Result<void> set_setting(const state::AppState& state, const std::string& key, const std::string& value) {
  if (auto r = SettingsRepository::set(state.pool, key, value); !r) {
    return fail("Failed to set setting: " + r.error().text());
  }
  return {};
}

Result<std::map<std::string, std::string>> get_all_settings(const state::AppState& state) {
  auto rows = SettingsRepository::get_all(state.pool);
  if (!rows) return fail("Failed to get settings: " + rows.error().text());
  std::map<std::string, std::string> out;
  // The rows are moved, not copied, into a map sorted by key; should a key come twice, the later
  // row wins.
  for (auto& [key, value] : *rows) out.insert_or_assign(std::move(key), std::move(value));
  return out;
}

}  // namespace kal::commands::app
