#pragma once
// The amplifier remote at the boundary with the page and the settings.
#include <memory>

#include "platform/db/pool.hpp"

namespace kal::commands::network::amp_remote_command {

// Starts the session of the amplifier stored as "amp_remote_device"; an
// empty, missing or unreadable text starts nothing and says nothing.
// Blocking (one settings read); never waits for the receiver.
void restore(std::shared_ptr<platform::db::Pool> pool);

}  // namespace kal::commands::network::amp_remote_command
