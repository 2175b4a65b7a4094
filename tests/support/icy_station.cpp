/*
 * Starts icy_station.py with an audio file and reads the port it reports through a file. The
 * constructor returns after that port is known, and log() and open_streams() then query the
 * running station over HTTP at base().
 */
#include "support/icy_station.hpp"

#include <stdexcept>

#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;

IcyStation::IcyStation(const fs::path& audio, const fs::path& dir, const std::vector<std::string>& options)
    : dir_(dir) {
  const fs::path port_file = dir_ / "icy_station.port";
  // Removed before the start, or the wait could accept the port of an earlier run.
  fs::remove(port_file);
  std::vector<std::string> argv{"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/icy_station.py",
                                port_file.string(), audio.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  service_ = Service(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_ / "icy_station.log");
  // Success needs the file itself: an exit or a timeout without it throws with the station's
  // output.
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }) || !fs::exists(port_file))
    throw std::runtime_error("icy station did not start: " + read_file(dir_ / "icy_station.log"));
  port_ = std::stoi(read_file(port_file));
}

std::string IcyStation::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

platform::json::Json IcyStation::log() const { return get_json(base() + "/_log"); }

int IcyStation::open_streams() const { return get_json(base() + "/_open").get<int>(); }

}  // namespace kal::test
