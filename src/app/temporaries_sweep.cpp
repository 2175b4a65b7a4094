/*
 * Deletes the stale temporary files of interrupted writes, folder by folder, and adds up how many
 * went. The list is built afresh on each call, because the config link and the paths come from the
 * current environment.
 */
#include "app/temporaries_sweep.hpp"

#include <system_error>

#include "core/settings_manager/settings_manager.hpp"
#include "core/window_geometry/window_geometry.hpp"
#include "helper/files/temporary.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "helper/profil/avatar_helper.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/autostart.hpp"

namespace kal::app {
namespace fs = std::filesystem;

std::vector<fs::path> swept_folders() {
  std::vector<fs::path> folders;
  const fs::path config = core::settings_manager::SettingsManager::get_config_file();
  folders.push_back(config.parent_path());
  std::error_code ec;
  // symlink_status looks at the link itself, where status would follow it. If config.json links to
  // /data/conf/config.json, /data/conf is swept too; a target beside the link adds nothing, its
  // folder being listed already.
  if (fs::is_symlink(fs::symlink_status(config, ec))) {
    const fs::path target = fs::weakly_canonical(config, ec);
    if (!ec && target.parent_path() != config.parent_path()) folders.push_back(target.parent_path());
  }
  if (const auto state = core::window_geometry::state_file_path()) folders.push_back(state->parent_path());
  if (const fs::path autostart = platform::shell::autostart_dir(); !autostart.empty()) folders.push_back(autostart);
  folders.push_back(platform::paths::app_data_dir());
  folders.push_back(helper::profil::avatar_helper::avatars_dir());
  const fs::path covers = helper::library::covers_dir();
  folders.push_back(covers);
  folders.push_back(covers / "full");
  folders.push_back(covers / "flou");
  // Three roots, each with three size folders, give 12 entries.
  for (const fs::path& kind : {covers / "albums", covers / "albums" / "albums", covers / "artists"}) {
    folders.push_back(kind);
    for (const char* size : {"full", "1x", "2x"}) folders.push_back(kind / size);
  }
  return folders;
}

std::size_t remove_left_over_temporaries() noexcept {
  try {
    std::size_t removed = 0;
    for (const fs::path& folder : swept_folders()) removed += helper::files::remove_stale_temporaries(folder);
    if (removed > 0) log::info("🧹 {} fichier(s) temporaire(s) d'écritures interrompues supprimé(s)", removed);
    return removed;
  } catch (...) {
    // An exception leaving a noexcept function would end the process, so a failure answers 0,
    // whatever was removed before it.
    return 0;
  }
}

}  // namespace kal::app
