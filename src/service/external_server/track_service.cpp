#include "service/external_server/track_service.hpp"

#include <charconv>

namespace kal::service::external_server::track_service {

std::optional<RemoteTrack> parse(std::string_view path) {
  constexpr std::string_view prefix = "remote://";
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = path.substr(prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view server = rest.substr(0, slash);
  std::int64_t id = 0;
  const auto [end, err] = std::from_chars(server.data(), server.data() + server.size(), id);
  if (server.empty() || err != std::errc() || end != server.data() + server.size()) return std::nullopt;
  const std::string_view tail = rest.substr(slash + 1);
  const std::string_view song =
      tail.substr(tail.rfind('/') == std::string_view::npos ? 0 : tail.rfind('/') + 1);
  if (song.empty()) return std::nullopt;
  return RemoteTrack{id, std::string(song)};
}

}  // namespace kal::service::external_server::track_service
