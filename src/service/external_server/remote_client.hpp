#pragma once
// The feedback and playlist port's client over a restored `Backend`.
#include <memory>

#include "core/remote/remote.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/external_server/server_port.hpp"

namespace kal::service::external_server {

// A `ServerClient` owning `backend`: its kind, `call` through the Subsonic
// client, `send` and the user id through the Jellyfin one. What a kind does
// not answer (a DLNA server: everything) fails with "requête non prise en
// charge par ce serveur".
std::shared_ptr<ServerClient> client_of(core::remote::Backend backend);

// The client of stored account `server_id` (ServerRepository::server's
// errors): what the program installs as ServerPort::server. Blocking.
Result<std::shared_ptr<ServerClient>> account_client(platform::db::Pool& pool, std::int64_t server_id);

}  // namespace kal::service::external_server
