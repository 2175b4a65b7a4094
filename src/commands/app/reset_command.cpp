#include "commands/app/reset_command.hpp"

#include <filesystem>
#include <system_error>

#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "service/credentials/credentials.hpp"

namespace kal::commands::app {
namespace fs = std::filesystem;

Result<void> reset_application(const state::AppState& state) {
  if (state.pool) state.pool->close();

  // "." is data_dir()'s stand-in when neither XDG_DATA_HOME nor HOME tells.
  const fs::path data = platform::paths::data_dir();
  if (data.empty() || data == fs::path(".")) return fail("Failed to resolve data directory");
  const fs::path dir = data / platform::paths::app_id;
  const fs::path file = dir / "kalvestra.db";

  std::error_code ec;
  if (!fs::remove(file, ec) && ec) return fail("Failed to delete database: " + ec.message());
  std::error_code ignored;
  fs::remove(dir / "kalvestra.db-wal", ignored);
  fs::remove(dir / "kalvestra.db-shm", ignored);

  // After the database: a failed reset keeps the secrets its rows point at.
  if (auto cleared = service::credentials::clear_all()) {
    log::info("Reset: {} secret(s) cleared from the keyring", *cleared);
  } else {
    log::warn("Reset: the keyring's secrets were not cleared: {}", cleared.error());
  }
  return {};
}

}  // namespace kal::commands::app
