#pragma once
// A private dbus-daemon for one test: its own socket and config, a service
// directory that holds only what the test puts there, no autolaunch.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace kal::test {

class DbusDaemon {
 public:
  DbusDaemon();  // starts the daemon; throws when it gives no address within the event deadline
  ~DbusDaemon();
  DbusDaemon(const DbusDaemon&) = delete;
  DbusDaemon& operator=(const DbusDaemon&) = delete;

  const std::string& address() const { return address_; }
  const std::filesystem::path& service_dir() const { return service_dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path service_dir_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace kal::test
