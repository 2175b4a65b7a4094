/*
 * Adapts a stored account's Backend to the ServerClient interface. account_client loads the
 * backend and client_of wraps it; each request then checks which client the backend holds and
 * either forwards to it or fails through unsupported(). No state is kept besides the backend.
 */
#include "service/external_server/remote_client.hpp"

#include "platform/json/json.hpp"
#include "repository/server/server_repository.hpp"

namespace kal::service::external_server {
namespace {

using core::remote::Backend;
using core::remote::Kind;

class BackendClient final : public ServerClient {
 public:
  explicit BackendClient(Backend backend) : backend_(std::move(backend)) {}

  ServerKind kind() const override {
    // Any kind other than Jellyfin and Dlna is reported as subsonic, so a kind added to the enum
    // needs its own case here.
    switch (backend_.kind()) {
      case Kind::Jellyfin:
        return ServerKind::jellyfin;
      case Kind::Dlna:
        return ServerKind::dlna;
      default:
        return ServerKind::subsonic;
    }
  }

  Result<nlohmann::ordered_json> call(std::string_view method, QueryPairs params) override {
    // get_if gives null when the backend holds another client, which turns a mismatched request
    // into an error text rather than an exception.
    if (const auto* server = std::get_if<core::subsonic::client::Server>(&backend_.client()))
      return server->call(method, params);
    return unsupported();
  }

  Result<nlohmann::ordered_json> send(std::string_view method, std::string_view path, QueryPairs query,
                                      const nlohmann::ordered_json* body) override {
    if (const auto* server = std::get_if<core::jellyfin::client::Server>(&backend_.client()))
      return server->send(method, path, query, body);
    return unsupported();
  }

  std::string user_id() const override {
    if (const auto* server = std::get_if<core::jellyfin::client::Server>(&backend_.client())) return server->user_id;
    return {};
  }

 private:
  static std::unexpected<std::string> unsupported() { return fail("requête non prise en charge par ce serveur"); }

  // Owned by value: the client pointers taken from it above stay valid as long as this object.
  Backend backend_;
};

}  // namespace

std::shared_ptr<ServerClient> client_of(Backend backend) {
  return std::make_shared<BackendClient>(std::move(backend));
}

Result<std::shared_ptr<ServerClient>> account_client(platform::db::Pool& pool, std::int64_t server_id) {
  auto backend = repository::server::ServerRepository::server(pool, server_id);
  if (!backend) return fail(std::move(backend.error()));
  return client_of(std::move(*backend));
}

}  // namespace kal::service::external_server
