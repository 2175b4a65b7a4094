#pragma once
// Where the database file is.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kal::state {

// "sqlite:" + data directory/<app_id>/<file_name> + "?mode=rwc". Creates the
// directory with its missing parents first; a failure is logged
// ("Impossible de créer le dossier AppData: …") and the address returned all
// the same. Never fails.
std::string get_database_url(std::string_view app_id, std::string_view file_name);

// The file path inside a "sqlite:" address: the text up to the first "?".
// Nothing for another scheme, an empty path or ":memory:".
std::optional<std::filesystem::path> base_path(std::string_view database_url);

}  // namespace kal::state
