#pragma once
// The client of one UPnP media server: the description address that answered.
#include <string>

namespace kal::core::dlna_client::client {

struct Server {
  std::string location;

  friend bool operator==(const Server&, const Server&) = default;
};

}  // namespace kal::core::dlna_client::client
