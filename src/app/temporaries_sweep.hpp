#pragma once
// The start's sweep of the temporary files killed writers left in the
// program's own folders.
#include <cstddef>
#include <filesystem>
#include <vector>

namespace kal::app {

// The folders swept, each read alone (not below): the config folders (that
// of config.json, and of its link target when it is a link; that of the
// window state), the desktop's autostart folder, the data folder with its
// "avatars" folder, and the cover store with its fixed folders ("full",
// "flou", and "full", "1x" and "2x" of "albums", "albums/albums" and
// "artists").
std::vector<std::filesystem::path> swept_folders();

// Removes the left-over temporary files of swept_folders()
// (helper::files::remove_stale_temporaries); answers how many went and logs
// the count when there were any. Blocking, one directory read per folder:
// run it on the blocking pool. Never fails.
std::size_t remove_left_over_temporaries() noexcept;

}  // namespace kal::app
