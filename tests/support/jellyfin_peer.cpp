/*
 * Runs fake_jellyfin.py and exchanges data with it through files in one folder: the configuration
 * goes in, the port and the request log come out. The constructor writes the configuration and an
 * empty log before starting the script, then waits for the port file. Later calls to configure(),
 * log() and clear_log() work on those files without an HTTP request.
 */
#include "support/jellyfin_peer.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kal::test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Written aside and renamed into place: the script never reads half a file.
void write_text(const fs::path& file, const std::string& text) {
  // Kept in the same folder, since a rename replaces its target in one step only within one file
  // system.
  const fs::path aside = file.string() + ".new";
  std::ofstream(aside, std::ios::binary | std::ios::trunc) << text;
  fs::rename(aside, file);
}

}  // namespace

FakeJellyfin::FakeJellyfin(const fs::path& dir, const nlohmann::json& config) : dir_(dir) {
  fs::create_directories(dir);
  configure(config);
  write_text(dir / "requests.log", "");
  const fs::path port_file = dir / "jellyfin.port";
  service_ = Service({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_jellyfin.py",
                      "--config", (dir / "config.json").string(), "--port-file", port_file.string(), "--log",
                      (dir / "requests.log").string()},
                     {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir / "jellyfin.out");
  // The wait ends on the port file or on an exit, so a script still running afterwards has written
  // the file.
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }, std::chrono::seconds(30)) ||
      !service_.running())
    throw std::runtime_error("fake jellyfin did not start: " + read_text(dir / "jellyfin.out"));
  port_ = std::stoi(read_text(port_file));
}

FakeJellyfin::~FakeJellyfin() { service_.stop(); }

void FakeJellyfin::configure(const nlohmann::json& config) const { write_text(dir_ / "config.json", config.dump()); }

std::vector<nlohmann::json> FakeJellyfin::log() const {
  std::vector<nlohmann::json> lines;
  std::istringstream in(read_text(dir_ / "requests.log"));
  // The log holds one JSON value per line; an empty or absent file gives an empty vector, and a
  // malformed line throws.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

void FakeJellyfin::clear_log() const { write_text(dir_ / "requests.log", ""); }

}  // namespace kal::test
