#pragma once
// A stand-in for a desktop service on a private bus (the notification server,
// the file manager): owns a name, serves one object with the given interface,
// answers each method through a handler and records every call. Runs on a
// thread of its own.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.hpp"

namespace kal::test {

class FakeDbusService {
 public:
  // The reply's value for `method` (a tuple, e.g. g_variant_new("(u)", 1)),
  // or null for an empty reply. Runs on the service's thread.
  using Handler = std::function<GVariant*(const std::string& method, GVariant* parameters)>;

  struct Call {
    std::string method;
    GVariant* parameters = nullptr;  // owned by the service
    std::string sender;              // the caller's unique name
    std::string path;                // the object called
  };

  // Descriptors sent with the reply of `method` (the handler's value then
  // holds their indexes as "h"); the service closes its own copies. Empty:
  // none. Runs on the service's thread.
  using FdSource = std::function<std::vector<int>(const std::string& method)>;

  // One more object served by the same handler (the portal's requests).
  struct Object {
    std::string path;
    std::string interface_xml;
  };

  // Connects to `bus_address`, owns `name` and exports `interface_xml` (one
  // <interface> inside <node>) at `path`, owning the name with `owner_flags`
  // (a peer that lets others take the name adds ALLOW_REPLACEMENT). Throws
  // when the name is not owned within the event deadline.
  FakeDbusService(const std::string& bus_address, std::string name, std::string path,
                  std::string interface_xml, Handler handler,
                  GBusNameOwnerFlags owner_flags = G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                  std::vector<Object> extra_objects = {});
  ~FakeDbusService();
  FakeDbusService(const FakeDbusService&) = delete;
  FakeDbusService& operator=(const FakeDbusService&) = delete;

  // Calls of `method` so far (all when empty). The parameters stay valid for
  // the life of the service.
  std::vector<Call> calls(const std::string& method = "") const;
  // Waits until `count` calls of `method` arrived, at most `timeout`.
  bool wait_for(const std::string& method, std::size_t count, std::chrono::milliseconds timeout = event_deadline);

  void set_fd_source(FdSource source);

  // Broadcasts a signal from the service's connection (takes `parameters`);
  // returns once it is sent.
  void emit_signal(const std::string& path, const std::string& interface, const std::string& member,
                   GVariant* parameters);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace kal::test
