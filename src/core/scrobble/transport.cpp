/*
 * Passes a request and its body-reading callback to the one program-wide HTTP client and returns
 * the client's result unchanged.
 */
#include "core/scrobble/transport.hpp"

#include "platform/curl/program_client.hpp"

namespace kal::core::scrobble {

std::expected<platform::curl::Response, platform::curl::TransferError> send(
    const platform::curl::Request& request, const platform::curl::ReadBody& read_body) {
  return platform::curl::CLIENT().send(request, read_body);
}

}  // namespace kal::core::scrobble
