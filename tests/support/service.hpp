#pragma once
// Long-running helper processes of a test (Xvfb, WebKitWebDriver, ...): each
// in its own process group, output to a log file, stopped by pid.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/deadline.hpp"

namespace kal::test {

class Service {
 public:
  Service() = default;
  // Starts argv[0] (an absolute path) with exactly `env`; stdout and stderr go
  // to `log`. `keep_fd` stays open in the child (for -displayfd). Throws when
  // the spawn fails.
  Service(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::filesystem::path& log, int keep_fd = -1);
  ~Service();
  Service(Service&& other) noexcept;
  Service& operator=(Service&& other) noexcept;

  pid_t pid() const { return pid_; }
  bool running();
  // SIGTERM to the group, SIGKILL after `grace`; waits for the process.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
};

// Polls `ready` every `step` until it is true or `timeout` has passed.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout = event_deadline,
                std::chrono::milliseconds step = std::chrono::milliseconds(50));

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

}  // namespace kal::test
