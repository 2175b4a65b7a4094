#pragma once
// The ICY station stand-in (icy_station.py) as a service of a test: one audio
// file looped for ever on 127.0.0.1, with metadata blocks, scripted faults
// and a request log.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "support/service.hpp"

namespace kal::test {

class IcyStation {
 public:
  // Serves `audio` with the station's options ("--metaint", "16000", …); its
  // files go to `dir`. Throws when it does not come up.
  IcyStation(const std::filesystem::path& audio, const std::filesystem::path& dir,
             const std::vector<std::string>& options = {});
  // "http://127.0.0.1:PORT".
  std::string base() const;
  // Every request so far: [{path, headers}].
  platform::json::Json log() const;
  // How many answers are streaming now.
  int open_streams() const;
  // Ends the station (its port refuses from then on).
  void stop() { service_.stop(); }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
