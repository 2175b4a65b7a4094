#pragma once
// Offline copies of media-server tracks: one loop per process turns the
// pending rows of offline_tracks into complete files under servers-offline,
// one track after the other. `start_loop` is what `kick` runs once installed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "helper/event/emitter.hpp"
#include "platform/result.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::service::external_server::offline_service {

// True while a loop exists.
std::atomic<bool>& RUNNING();

// How long one copy waits for its download. Process-wide; tests shorten it.
std::chrono::nanoseconds& copy_limit();

// Starts the loop on the blocking pool unless one runs; returns at once.
void start_loop(helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool);

// The loop: copies pending rows until none is left to try this run, the
// pending rows cannot be read, or a server is out of reach; "offline-changed"
// after each track kept or given up. The count of tracks kept. Blocking.
std::uint64_t run(const helper::event::Emitter& emit, platform::db::Pool& pool);

// The copy of one track: its copy path and size. Blocking.
Result<std::pair<std::filesystem::path, std::uint64_t>> fetch(platform::db::Pool& pool,
                                                              const std::string& path);

// The offline copy recorded for `path` when its file is there and not
// empty. Blocking.
std::optional<std::filesystem::path> ready_file(platform::db::Pool& pool, const std::string& path);

}  // namespace kal::service::external_server::offline_service
