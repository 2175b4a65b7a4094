#pragma once
// The Jellyfin client: the record and its requests (server.hpp), its pure
// readers (client_text.hpp), and the header of this machine.
#include <optional>
#include <string>
#include <string_view>

#include "core/jellyfin/client_text.hpp"
#include "core/jellyfin/server.hpp"

namespace kal::core::jellyfin::client {

// The machine's name: "COMPUTERNAME" when set and UTF-8, else "HOSTNAME",
// else "ordinateur". Read from the environment at each call.
std::string device_name();

// The Authorization header of every request of this machine, with the
// program's version; login requests pass no token.
std::string authorization(const std::optional<std::string_view>& token);

}  // namespace kal::core::jellyfin::client
