#pragma once
// The renderers' media server: published files under random tokens, served
// on port 8201 (any free port when it is busy) at "/stream/{token}" and
// "/art/{token}" to the peers of the subnets URLs were published for. It
// starts at the first publish and runs for the life of the process.
// Blocking, any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/network_player/interfaces.hpp"
#include "core/network_player/session/read_meta.hpp"
#include "platform/result.hpp"

namespace kal::core::network_player::media {

inline constexpr std::uint16_t preferred_port = 8201;
inline constexpr std::size_t max_entries = 64;
inline constexpr std::size_t max_covers = 8;

struct Entry {
  std::string token;  // 32 lower-case hexadecimal digits
  std::string path;   // the local file, links resolved when it exists
  std::string mime;
  std::shared_ptr<const session::Cover> art;  // only the newest entries keep it
};

struct Published {
  std::string url;                     // "http://{ip}:{port}/stream/{token}.{ext}"
  std::optional<std::string> art_url;  // "http://{ip}:{port}/art/{token}", with a cover
  std::string mime;
};

// The listening port, starting the server when it is not running. Error:
// "serveur de diffusion : {error}" when no port can be bound.
Result<std::uint16_t> ensure_started();

// Publishes `path` (and its cover) for a renderer that reaches this
// computer at `ip`; peers of that address's subnet may then fetch it.
Result<Published> publish(const std::string& path, std::optional<session::Cover> art, Ipv4 ip);

// The entry of a token (anything from its first "." on ignored), or none.
std::optional<Entry> find(std::string_view token);

// The running server's port, or none before the first publish.
std::optional<std::uint16_t> port();

}  // namespace kal::core::network_player::media
