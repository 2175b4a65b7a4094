#pragma once
// A real AirPlay 1 receiver in the NetnsPair's second namespace: a private
// system bus, avahi-daemon on kt1 with its own configuration (its /run on a
// tmpfs of its own mount namespace), and shairport-sync writing the PCM it
// plays to a file and its metadata to a FIFO read by a thread here.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/netns.hpp"
#include "support/service.hpp"

namespace kal::test {

class Shairport {
 public:
  // Starts the three; error() says why not. `options` go to shairport-sync.
  Shairport(const NetnsPair& net, const std::filesystem::path& dir, const std::string& name = "Kalvestra Test",
            const std::vector<std::string>& options = {});
  ~Shairport();

  const std::string& error() const { return error_; }
  const std::string& bus() const { return bus_address_; }
  // The PCM played so far: signed 16-bit little-endian stereo at 44100 Hz.
  std::string capture() const;
  // What the metadata FIFO gave so far.
  std::string metadata() const;
  std::string log() const;
  // Ends shairport-sync (the receiver vanishes).
  void kill();
  // `argv` run in the second namespace with the private bus.
  std::vector<std::string> with_bus(std::vector<std::string> argv) const;
  // Publishes a service until the returned process is stopped.
  Service publish(const std::string& name, int port, const std::vector<std::string>& txt) const;

 private:
  const NetnsPair& net_;
  std::filesystem::path dir_;
  std::string error_;
  std::string bus_address_;
  Service bus_, avahi_, shairport_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string metadata_;
};

}  // namespace kal::test
