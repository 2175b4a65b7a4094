#pragma once
// The podcast library's side of playback: which episode a downloaded file
// is, and its listening position.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/pool.hpp"

namespace kal::service::podcast {

// The episode whose downloaded file is `path`; none for a path outside the
// episodes folder, an unknown file or a failed read.
std::optional<std::int64_t> episode_by_path(platform::db::Pool& pool, const std::string& path);

// Stores `position` (seconds) as the episode's resume position and marks it
// played once within 30 s of its end (episodes over 60 s only). `duration`
// (seconds, when above 0) stands for the stored one. Failures are dropped.
void save_position(platform::db::Pool& pool, const std::string& path, double position,
                   std::optional<double> duration);

}  // namespace kal::service::podcast
