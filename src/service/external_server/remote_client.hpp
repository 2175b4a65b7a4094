#pragma once
// The feedback and playlist port's client over a restored `Backend`.
#include <memory>

#include "core/remote/remote.hpp"
#include "service/external_server/server_port.hpp"

namespace kal::service::external_server {

// A `ServerClient` owning `backend`: its kind, `call` through the Subsonic
// client, `send` and the user id through the Jellyfin one. What a kind does
// not answer (a DLNA server: everything) fails with "requête non prise en
// charge par ce serveur".
std::shared_ptr<ServerClient> client_of(core::remote::Backend backend);

}  // namespace kal::service::external_server
