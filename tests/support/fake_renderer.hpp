#pragma once
// The scriptable UPnP renderer (fake_renderer.py) as a service of a test: a
// MediaRenderer on 127.0.0.1 whose every SOAP action is logged, driven by a
// JSON script that can be replaced while it runs (see the script's keys at
// the top of fake_renderer.py).
//
//   kal::test::FakeRenderer fake(dir.path(), {.name = "Salon"});
//   fake.set_script({{"states", {"STOPPED", "PLAYING"}}});
//   ... discovery::parse_description(fake.description(), fake.location()) ...
//   fake.actions("SetAVTransportURI")  // the arguments of each call
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "support/service.hpp"

namespace kal::test {

struct FakeRendererOptions {
  std::string name = "Salon";
  std::string manufacturer = "Kalvestra tests";
  std::string udn = "uuid:5f0c2a4e-0000-4000-8000-00000000fa4e";
  bool rendering_control = true;
  bool connection_manager = true;
};

class FakeRenderer {
 public:
  // Starts the renderer in `dir` (its log files go there). Throws when it
  // does not come up.
  FakeRenderer(const std::filesystem::path& dir, const FakeRendererOptions& options = {});

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT"
  std::string location() const { return base() + "/description.xml"; }
  // The device description as the renderer serves it.
  std::string description() const;

  // Replaces the script; the renderer's counters and follow state start again.
  void set_script(const platform::json::Json& script);
  // Follow mode: {"state": ...} or {"end": true}.
  void set_state(const platform::json::Json& change);
  // Lets the held actions answer.
  void release();
  // Empties the action log.
  void clear();

  // Every action so far: [{service, action, args, time}].
  platform::json::Json log() const;
  // The arguments of every call of `action`, in order.
  std::vector<platform::json::Json> actions(const std::string& action) const;
  // The names of every action but the monitor's polls, in order.
  std::vector<std::string> commands() const;

 private:
  platform::json::Json post(const std::string& path, const platform::json::Json& body) const;

  std::filesystem::path dir_;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
