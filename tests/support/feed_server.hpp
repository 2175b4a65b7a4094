#pragma once
// The feed server (feed_server.py) as a service of a test: python's file
// server over `folder` on 127.0.0.1, with ETags, paced bodies, redirects and
// a request log.
#include <filesystem>
#include <string>

#include "platform/json/json.hpp"
#include "support/service.hpp"

namespace kal::test {

class FeedServer {
 public:
  // Serves `folder`; its state files go to `dir`. Throws when it does not come up.
  FeedServer(const std::filesystem::path& folder, const std::filesystem::path& dir);
  // "http://127.0.0.1:PORT".
  std::string base() const;
  // Every request so far: [{method, path, headers}].
  platform::json::Json log() const;

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
