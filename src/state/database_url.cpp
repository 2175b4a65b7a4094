/*
 * Builds the address of the database file and, in the other direction, extracts the file path from
 * such an address, so both functions must agree on the scheme and on where the query part starts.
 */
#include "state/database_url.hpp"

#include <system_error>

#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"

namespace kal::state {

std::string get_database_url(std::string_view app_id, std::string_view file_name) {
  const std::filesystem::path dir = platform::paths::data_dir() / app_id;
  // Private: the folder holds the database, the log and the user's caches.
  const std::error_code ec = platform::paths::create_private_dirs(dir);
  if (ec) log::error("Impossible de créer le dossier AppData: {}", ec.message());
  std::string url = "sqlite:";
  url += dir.string();
  url += '/';
  url += file_name;
  url += "?mode=rwc";
  return url;
}

std::optional<std::filesystem::path> base_path(std::string_view database_url) {
  constexpr std::string_view scheme = "sqlite:";
  if (!database_url.starts_with(scheme)) return std::nullopt;
  std::string_view rest = database_url.substr(scheme.size());
  // Without a "?" find gives npos and the whole rest is kept; "sqlite:/data/music.db?mode=rwc"
  // gives "/data/music.db".
  rest = rest.substr(0, rest.find('?'));
  if (rest.empty() || rest == ":memory:") return std::nullopt;
  return std::filesystem::path(rest);
}

}  // namespace kal::state
