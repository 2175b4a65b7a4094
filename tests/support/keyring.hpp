#pragma once
// gnome-keyring-daemon's Secret Service on a private session bus: its own
// home, data and runtime directories; its "login" collection created with an
// empty password, unlocked and the default. Ended by its pid.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/dbus_daemon.hpp"
#include "support/process.hpp"

namespace kal::test {

class Keyring {
 public:
  // Starts the daemon; throws when the default collection is not there
  // within the event deadline.
  explicit Keyring(const DbusDaemon& bus);
  ~Keyring();  // the daemon's process group ended, its directories removed
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // An environment for a client of this keyring (secret-tool): its home and
  // XDG directories, the bus address.
  const std::vector<std::string>& env() const { return env_; }

  // Locks every collection (the service's Lock method; no prompt).
  void lock() const;

  // Stops the daemon (SIGSTOP): calls to it get no answer; resume() lets it go on.
  void pause() const;
  void resume() const;

  // How many items hold `attributes`: {unlocked, locked}; {-1, -1} when the
  // service does not answer.
  std::pair<int, int> count_items(const std::map<std::string, std::string>& attributes) const;

  // secret-tool run with `args` and `input` on its standard input.
  ProcessResult secret_tool(const std::vector<std::string>& args, const std::string& input = {}) const;

 private:
  TempDir dir_;
  std::string address_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
};

}  // namespace kal::test
