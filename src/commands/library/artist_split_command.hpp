#pragma once
// Bodies of the artist-split commands.
#include <string>

namespace kal::commands::library {

// True when the name holds an ambiguous separator (comma, slash, "&", "+",
// " x ", " and ", " et ") between two non-empty pieces. Never fails.
bool artist_is_doubtful(const std::string& name);

}  // namespace kal::commands::library
