#pragma once
// One show as a whole: its playback speed, and unsubscribing with its
// files. Blocking.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::podcast {

// Plays at `speed` (0.5 to 3.0) at once, then stores it for the show of the
// episode `path` plays, when it is one. Errors: the database's text.
Result<void> set_speed(platform::db::Pool& pool, const std::string& path, float speed);

// The show's episode files; empty when they cannot be read.
std::vector<std::string> files_of(platform::db::Pool& pool, std::int64_t podcast_id);

// The show's rows, then its covers, then its episode files (a running
// download cancelled first) and its emptied folder, each through the
// deletion guard; removals that fail are ignored. Error: the DELETE's text,
// nothing removed.
Result<void> unsubscribe(platform::db::Pool& pool, std::int64_t podcast_id);

}  // namespace kal::service::podcast
