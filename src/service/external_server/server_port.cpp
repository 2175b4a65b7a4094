#include "service/external_server/server_port.hpp"

#include "helper/task/replaceable.hpp"

namespace kal::service::external_server {
namespace {

helper::task::Replaceable<ServerPort>& installed() {
  static auto* port =
      new helper::task::Replaceable<ServerPort>(inert_server_port());  // read by tasks still running at exit
  return *port;
}

}  // namespace

ServerPort inert_server_port() {
  ServerPort port;
  port.server = [](platform::db::Pool&, std::int64_t) -> Result<std::shared_ptr<ServerClient>> {
    return fail("serveur inconnu");
  };
  port.deliver = [](platform::db::Pool&, ServerClient&, const std::string&,
                    const entity::server::Feedback&) -> Result<void> { return fail("serveur inconnu"); };
  return port;
}

void install_server_port(ServerPort port) {
  // Empty members are filled before the swap, so whoever reads the port can call both functions
  // without testing them.
  const ServerPort inert = inert_server_port();
  if (!port.server) port.server = inert.server;
  if (!port.deliver) port.deliver = inert.deliver;
  installed().replace(std::move(port));
}

std::shared_ptr<const ServerPort> server_port() {
  return installed().get();
}

}  // namespace kal::service::external_server
