/*
 * Builds the one HTTP client the program shares from fixed limits, the program's identity and the
 * proxy variables. CLIENT reads the options once, so a CA file or variable set later does not
 * reach a client already built.
 */
#include "platform/curl/program_client.hpp"

#include <fmt/core.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/shell/context.hpp"

namespace kal::platform::curl {

namespace {

std::mutex ca_mutex;
std::string ca_file;
std::atomic<std::size_t> builds = 0;

// Unset and empty variables look the same to the callers.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

ClientOptions program_client_options() {
  const auto identity = shell::program_identity();
  ClientOptions o;
  o.user_agent = fmt::format("{}/{} (+{})", identity.product_name, identity.version, shell::product_web_address);
  o.connect_timeout = std::chrono::seconds(10);
  o.total_timeout = std::chrono::seconds(45);
  o.redirects = 10;
  o.body_cap = std::size_t{64} << 20;
  // libcurl reads only the lower-case http_proxy for http.
  if (environment("http_proxy").empty()) o.http_proxy = environment("HTTP_PROXY");
  // The upper-case name wins when both are set.
  o.no_proxy = environment("NO_PROXY");
  if (o.no_proxy.empty()) o.no_proxy = environment("no_proxy");
  std::lock_guard lock(ca_mutex);
  o.ca_file = ca_file;
  return o;
}

const Client& CLIENT() {
  static std::once_flag once;
  static Client* client = nullptr;
  std::call_once(once, [] {
    ++builds;
    ClientOptions options = program_client_options();
    // Passed without a move, because a failed make needs the options again for the unavailable
    // client.
    auto made = Client::make(options);
    // Never deleted, so references stay valid while the process shuts down.
    client = made ? new Client(std::move(*made))
                  : new Client(Client::unavailable(std::move(options), std::move(made.error())));
  });
  return *client;
}

void set_program_ca_file(std::string file) {
  std::lock_guard lock(ca_mutex);
  ca_file = std::move(file);
}

std::size_t program_client_builds() { return builds.load(); }

}  // namespace kal::platform::curl
