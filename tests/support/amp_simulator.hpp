#pragma once
// The receiver stand-in (amp_sim.py) as a service of a test: a Denon/Marantz
// line server, an Onkyo eISCP peer or a Yamaha HTTP receiver on 127.0.0.1
// with a state model, driven
// through its control port (see the ops at the top of amp_sim.py).
//
//   kal::test::AmpSimulator sim(dir.path(), "denon");
//   ... select an Amp on 127.0.0.1:sim.port() ...
//   sim.wait_for("PW?");            // the hello arrived
//   sim.knobs({{"split", true}});   // every later byte its own write
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "support/service.hpp"

namespace kal::test {

struct SimMessage {
  std::int64_t t_ns = 0;  // steady clock when read
  std::string msg;
};

class AmpSimulator {
 public:
  // Starts the simulator in `dir`; `kind` is "denon", "onkyo" or "yamaha". It listens
  // on `host` and runs behind `prefix` (another namespace's "ip netns exec").
  // Throws when it does not come up.
  AmpSimulator(const std::filesystem::path& dir, const std::string& kind, int port = 0,
               const std::string& host = "127.0.0.1", const std::vector<std::string>& prefix = {});
  ~AmpSimulator();

  int port() const { return port_; }

  // One control request; its answer. Throws on a broken control link.
  platform::json::Json control(const platform::json::Json& request) const;

  std::vector<SimMessage> log() const;
  std::vector<std::string> messages() const;
  void clear() const { control({{"op", "clear"}}); }
  void knobs(const platform::json::Json& values) const;
  void inject(const std::string& bytes) const;
  void send(const std::vector<std::string>& lines) const;
  void art(const std::filesystem::path& file) const { control({{"op", "art"}, {"path", file.string()}}); }
  void close_clients() const { control({{"op", "close"}}); }
  void refuse() const { control({{"op", "refuse"}}); }
  void listen() const { control({{"op", "listen"}}); }
  int clients() const { return control({{"op", "clients"}})["clients"].get<int>(); }
  int accepted() const { return control({{"op", "clients"}})["accepted"].get<int>(); }

  // Waits until `count` messages equal to `msg` were logged.
  bool wait_for(const std::string& msg, std::size_t count = 1,
                std::chrono::milliseconds timeout = event_deadline) const;

 private:
  int port_ = 0;
  int control_port_ = 0;
  int control_fd_ = -1;
  Service service_;
};

}  // namespace kal::test
