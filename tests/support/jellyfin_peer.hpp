#pragma once
// tests/support/fake_jellyfin.py on 127.0.0.1: the Jellyfin routes of a
// music library (see the script's top for its configuration and log).
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/service.hpp"

namespace kal::test {

class FakeJellyfin {
 public:
  // The stand-in over `config` (the JSON object the script documents), its
  // files under `dir`. Throws when it does not come up.
  FakeJellyfin(const std::filesystem::path& dir, const nlohmann::json& config);
  ~FakeJellyfin();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replaces the configuration.
  void configure(const nlohmann::json& config) const;
  // The requests logged so far.
  std::vector<nlohmann::json> log() const;
  void clear_log() const;

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
