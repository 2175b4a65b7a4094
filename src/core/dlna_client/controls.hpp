#pragma once
// The ContentDirectory control URL of every description fetched in this
// run, by description URL. Entries are replaced, never removed. Any thread.
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::dlna_client::client::controls {

std::optional<std::string> find(std::string_view location);
void set(std::string location, std::string control_url);

}  // namespace kal::core::dlna_client::client::controls
