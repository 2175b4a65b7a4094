#pragma once
// The client of one UPnP media server: the description address that answered,
// and the requests made to it (client.cpp). Every request blocks on the
// caller's thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dlna_client/client_text.hpp"
#include "core/subsonic/client_text.hpp"
#include "platform/result.hpp"

namespace kal::core::dlna_client::catalog {
struct Folder;
}

namespace kal::core::dlna_client::client {

struct Server {
  std::string location;

  // One ContentDirectory Browse of `object` (its children, or its own
  // metadata) through the control URL known for `location`, described first
  // when none is. Failures: those of `describe`; "serveur injoignable : {}"
  // when the request was not sent; the call's text for any other.
  Result<Page> browse(std::string_view object, bool children, std::uint32_t start, std::uint32_t count) const;
  // Every child container of `object`, in pages of 200.
  Result<std::vector<catalog::Folder>> folders(std::string_view object) const;
  // Container `id` named by its title ("DLNA" when it has none).
  Result<subsonic::client::MusicFolder> folder(std::string_view id) const;
  // The URL to fetch stored item `id` from, rebased on `location`.
  Result<std::string> stream_url(std::string_view id) const;
  // `describe` of `location`, summed up.
  Result<subsonic::client::ServerInfo> ping() const;
  // The client of one candidate description URL when it describes a media server.
  static Result<std::pair<Server, subsonic::client::ServerInfo>> connect(std::string candidate);

  friend bool operator==(const Server&, const Server&) = default;
};

}  // namespace kal::core::dlna_client::client
