#pragma once
// Files moved by the program reach what holds their paths outside the
// database: the announced next track is repointed, then the page is told
// with the event "paths-moved" ({"files": [[old, new], …], "folders":
// [[old, new], …]}).
#include "platform/shell/shell.hpp"

namespace kal::app {

// Installs the moved_paths listener for the life of the program. Any thread.
void relay_moved_paths(platform::shell::App& app);

}  // namespace kal::app
