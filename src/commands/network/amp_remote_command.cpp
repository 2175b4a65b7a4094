#include "commands/network/amp_remote_command.hpp"

#include "core/amp_remote/session.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::network::amp_remote_command {

void restore(std::shared_ptr<platform::db::Pool> pool) {
  auto stored = repository::settings::SettingsRepository::get(pool, "amp_remote_device");
  if (!stored || !*stored || (*stored)->empty()) return;
  auto amp = core::amp_remote::read_amp_text(**stored);
  if (!amp) return;
  core::amp_remote::session::select(std::move(*amp));
}

}  // namespace kal::commands::network::amp_remote_command
