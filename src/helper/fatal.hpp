#pragma once
// The start-up failure path: the user's text for an error of the database
// opening, and the report that ends the process.
#include <string>
#include <string_view>

#include "platform/db/error.hpp"

namespace kal::helper {

inline constexpr std::string_view startup_failure_title = "Kalvestra — impossible de démarrer";

std::string explain_migration(const platform::db::DbError& error);

// Logs "<title> — <message>", writes it to standard error and exits with status 1.
[[noreturn]] void fatal(std::string_view title, std::string_view message);

}  // namespace kal::helper
