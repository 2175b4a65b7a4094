#include "service/external_server/track_service.hpp"

#include <charconv>
#include <mutex>
#include <utility>

namespace kal::service::external_server::track_service {

std::optional<RemoteTrack> parse(std::string_view path) {
  constexpr std::string_view prefix = "remote://";
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = path.substr(prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view server = rest.substr(0, slash);
  // from_chars takes a "-" but no "+".
  if (server.starts_with('+')) {
    server.remove_prefix(1);
    if (server.starts_with('-')) return std::nullopt;
  }
  std::int64_t id = 0;
  const auto [end, err] = std::from_chars(server.data(), server.data() + server.size(), id);
  if (server.empty() || err != std::errc() || end != server.data() + server.size()) return std::nullopt;
  const std::string_view tail = rest.substr(slash + 1);
  const std::string_view song =
      tail.substr(tail.rfind('/') == std::string_view::npos ? 0 : tail.rfind('/') + 1);
  if (song.empty()) return std::nullopt;
  return RemoteTrack{id, std::string(song)};
}

namespace {

std::mutex lookup_mutex;
ServerLyricsFn lookup_slot;

// Local paths have no server, and no media-server account can be reached
// yet: every track answers none.
std::optional<ServerLyrics> built_in_lookup(const std::string&) {
  return std::nullopt;
}

}  // namespace

std::optional<ServerLyrics> server_lyrics(platform::db::Pool& pool, const std::string& path,
                                          const std::string& artist, const std::string& title) {
  ServerLyricsFn lookup;
  {
    const std::lock_guard lock(lookup_mutex);
    lookup = lookup_slot;
  }
  if (!lookup) return built_in_lookup(path);
  return lookup(pool, path, artist, title);
}

void set_server_lyrics(ServerLyricsFn lookup) {
  const std::lock_guard lock(lookup_mutex);
  lookup_slot = std::move(lookup);
}

}  // namespace kal::service::external_server::track_service
