#pragma once
// What the playlists and the feedback ask of the media-server clients, which
// are installed at start once they exist. Until then the stand-ins answer
// "serveur inconnu" for every account.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "entity/server/feedback.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::external_server {

enum class ServerKind { subsonic, jellyfin, dlna };

using QueryPairs = std::span<const std::pair<std::string, std::string>>;

// The client of one media-server account. Every call is blocking and runs
// on the caller's thread; failures are the client's own texts.
class ServerClient {
 public:
  virtual ~ServerClient() = default;
  virtual ServerKind kind() const = 0;
  // Subsonic: the JSON object of a successful answer to `method`.
  virtual Result<nlohmann::ordered_json> call(std::string_view method, QueryPairs params) = 0;
  // Jellyfin: the JSON of the answer to `method` on `path`, with the
  // account's authorization.
  virtual Result<nlohmann::ordered_json> send(std::string_view method, std::string_view path,
                                              QueryPairs query, const nlohmann::ordered_json* body) = 0;
  // Jellyfin: the account's user id; empty for the other kinds.
  virtual std::string user_id() const = 0;
};

struct ServerPort {
  // The client of account `server_id`, built from its stored access.
  std::function<Result<std::shared_ptr<ServerClient>>(platform::db::Pool&, std::int64_t server_id)> server;
  // Performs `feedback` on the server for `song_id` (for the playlist kinds,
  // the remote playlist id).
  std::function<Result<void>(platform::db::Pool&, ServerClient&, const std::string& song_id,
                             const entity::server::Feedback&)>
      deliver;
};

// The stand-ins: both fail "serveur inconnu".
ServerPort inert_server_port();

// Replaces the port (start-up; tests); an empty member keeps its stand-in.
// A call already running keeps the port it started with. Any thread.
void install_server_port(ServerPort port);
std::shared_ptr<const ServerPort> server_port();

}  // namespace kal::service::external_server
