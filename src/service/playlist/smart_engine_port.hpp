#pragma once
// The playlists' smart port over the smart-playlist engine, installed at
// start-up with install_smart_port.
#include "service/playlist/smart_port.hpp"

namespace kal::service::playlist {

// check: the text reads as a definition (the error is the reader's message);
// limit: its limit block; evaluate: the engine's rows, the count given in
// place of the block's own, each row of the given playlist; count: the
// engine's count. Stateless; any thread; evaluate and count block.
SmartPort engine_smart_port();

}  // namespace kal::service::playlist
