#pragma once
// The program-wide client that the podcast engine, the media-server
// clients, the remote sync, the radio and scrobbling share: one user agent,
// one pool of connections, the same limits.
#include <cstddef>
#include <string>

#include "platform/curl/client.hpp"

namespace kal::platform::curl {

// The shared client, built on first use (one builder; the others wait), then
// never replaced. Never fails: an engine that cannot start gives a client
// whose requests fail with "client HTTP indisponible : {}". Any thread.
const Client& CLIENT();

// Its options: "Kalvestra/0.4.3 (+https://kalvestra.zembraloque.com)", 10 s
// to connect, 45 s a whole request, 10 redirects, bodies up to 64 MiB,
// proxies from the environment (HTTP_PROXY too, which libcurl skips for
// http), NO_PROXY applied. Reads the environment.
ClientOptions program_client_options();

// Tests: a CA file trusted by CLIENT when set before its first use.
void set_program_ca_file(std::string file);
// Tests: how many times CLIENT was built (0 or 1).
std::size_t program_client_builds();

}  // namespace kal::platform::curl
