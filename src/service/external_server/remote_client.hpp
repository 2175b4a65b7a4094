#pragma once
// The feedback and playlist port's client over a restored `Backend`.
#include <memory>

#include "core/remote/remote.hpp"
#include "service/external_server/server_port.hpp"

namespace kal::service::external_server {

// A `ServerClient` owning `backend`: its kind, and for a Subsonic account
// `call` through the Subsonic client. The Jellyfin and DLNA requests are not
// there yet and fail with "requête non prise en charge par ce serveur".
std::shared_ptr<ServerClient> client_of(core::remote::Backend backend);

}  // namespace kal::service::external_server
