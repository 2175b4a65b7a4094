#pragma once
// The bus side of org.freedesktop.ReserveDevice1: a private session-bus
// connection with a service thread of its own, the holder object exported on
// it, and the blocking calls of the reservation protocol.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kal::platform::dbus::reserve_device {

inline constexpr const char* interface_name = "org.freedesktop.ReserveDevice1";

// What the holder object reports. It is immutable once exported.
struct Holder {
  std::int32_t priority = 0;
  std::string application_name;
  std::string application_device_name;
  bool release_answer = false;        // RequestRelease's answer, whatever the priority
  std::vector<std::string> comment;   // lines of the interface's introspection comment
};

class Connection {
 public:
  // Opens a new private connection to the session bus (never autolaunching
  // one) and starts the thread whose main context serves its objects: without
  // a running loop a RequestRelease of ours would never be answered. Errors:
  // the bus layer's reason. Blocking.
  static Result<std::unique_ptr<Connection>> open();
  // Withdraws the objects, closes the connection (the daemon frees its
  // names) and stops the thread.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Exports `holder` at `path` under interface_name, with our own
  // Introspectable (GDBus would drop the comment). Errors: GDBus's text.
  Result<void> export_holder(const std::string& path, Holder holder);

  // Blocking calls with the bus layer's default time-out; errors: its text.
  // RequestName's reply code (1 primary owner, 2 in queue, 3 exists, 4 already owner).
  Result<std::uint32_t> request_name(const std::string& name, std::uint32_t flags);
  // RequestRelease(priority) on the current owner of `name`, at `path`.
  Result<bool> request_release(const std::string& name, const std::string& path, std::int32_t priority);
  Result<std::uint32_t> release_name(const std::string& name);

  struct Impl;

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kal::platform::dbus::reserve_device
