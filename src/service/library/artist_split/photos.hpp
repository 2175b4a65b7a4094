#pragma once
// The known artist portraits, by artist comparison key.
#include <string>
#include <unordered_map>

#include "platform/db/executor.hpp"

namespace kal::service::library::artist_split {

// name_normalized → image_url of every artist with a non-empty picture. A
// failed read gives an empty map; nothing is reported. Blocking.
std::unordered_map<std::string, std::string> photos(platform::db::Executor ex);

}  // namespace kal::service::library::artist_split
