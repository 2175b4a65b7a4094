#pragma once
// A media-server account as the services see it.
#include <cstdint>
#include <string>

namespace kal::entity::server {

struct ServerView {
  std::int64_t id = 0;
  std::string name;
  bool enabled = true;  // a disabled account keeps its rows but is not reached
};

}  // namespace kal::entity::server
