#pragma once
// The composers the portrait batch searches: those of the stored composer
// tags with neither a composer_images row nor an artist of the same key.
#include <string>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::service::library::composer {

// Each such composer once, spelled as first met, sorted by the bytes of its
// Unicode lower case (stable). Fails with the first failing read's error.
// Blocking (three statements).
platform::db::DbResult<std::vector<std::string>> without_photo(platform::db::Executor ex);

}  // namespace kal::service::library::composer
