#pragma once
// The offline tracks of media servers as the commands handle them: the list,
// the removal with the copies on disk, and the start of the download loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "entity/server/offline_item.hpp"
#include "helper/event/emitter.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"

namespace kal::service::external_server::offline_service {

// Starts the download loop of the pending tracks unless it runs; the loop
// tells `emit` "offline-changed" as tracks arrive. Returns at once, never
// fails. Until the loop is installed, the stand-in does nothing.
using Kick = std::function<void(helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool)>;
void kick(helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool);
// Replaces what kick runs (start-up; tests); an empty function puts the
// stand-in back. Any thread.
void install_kick(Kick kick);

// Every offline track, oldest first; kicks once when one still waits.
// Blocking.
platform::db::DbResult<std::vector<entity::server::OfflineItem>> list(
    helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool);

// Deletes the rows of `paths` in turn, each its own statement; the first
// database error stops there, what was removed stays removed. A removed
// row's file is deleted only when it lies inside its account's offline
// folder; any other file is left in place with a warning. Blocking.
platform::db::DbResult<void> remove(platform::db::Pool& pool, std::span<const std::string> paths);

}  // namespace kal::service::external_server::offline_service
