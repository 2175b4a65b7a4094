#pragma once
// The web UI, built with the program and compiled into it (target kal_ui_assets).
#include "platform/shell/assets.hpp"

namespace kal::app {

// The embedded web files with their script hashes. Constant data: safe from any thread,
// valid for the whole process.
const platform::shell::EmbeddedAssets& ui_assets();

}  // namespace kal::app
