#pragma once
// Where an episode file resumes. Blocking.
#include <optional>
#include <string>

#include "platform/db/pool.hpp"

namespace kal::service::podcast {

// Seconds to resume the episode `path` plays from: 0 once played, else its
// stored position; none for a path that is no known episode or a failed read.
std::optional<double> resume_position(platform::db::Pool& pool, const std::string& path);

}  // namespace kal::service::podcast
