/*
 * Runs a Python HTTP server as a child process and steers it through files in one directory. The
 * constructor writes an empty fixture first, then starts the script and waits for the port file to
 * learn where it listens. Later fixtures replace the same JSON file, while the request log is
 * fetched over HTTP.
 */
#include "support/fake_catalogue.hpp"

#include <fstream>
#include <stdexcept>

#include "platform/curl/client.hpp"
#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;

FakeCatalogue::FakeCatalogue(const fs::path& dir, std::optional<fs::path> cert, std::optional<fs::path> key)
    : dir_(dir), tls_(cert.has_value()) {
  set_fixture({{"routes", platform::json::Json::object()}});
  const fs::path port_file = dir_ / "fake_catalogue.port";
  // A port file left by an earlier run in this directory would end the wait below at once with a
  // stale port.
  fs::remove(port_file);
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(KAL_SOURCE_DIR) + "/tests/support/fake_catalogue.py",
                                   (dir_ / "fake_catalogue.json").string(), port_file.string()};
  if (cert && key) {
    argv.insert(argv.end(), {"--cert", cert->string(), "--key", key->string()});
  }
  service_ = Service(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_ / "fake_catalogue.log");
  // The wait also ends when the process exits, so the second look at the file tells a start from
  // an early exit.
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }) || !fs::exists(port_file))
    throw std::runtime_error("fake catalogue did not start: " + read_file(dir_ / "fake_catalogue.log"));
  port_ = std::stoi(read_file(port_file));
}

void FakeCatalogue::set_fixture(const platform::json::Json& fixture) {
  // Renamed into place so the server never reads half a file.
  const fs::path file = dir_ / "fake_catalogue.json";
  const fs::path tmp = dir_ / "fake_catalogue.json.tmp";
  {
    // The block closes the stream, and so flushes it, before the rename exposes the file.
    std::ofstream out(tmp, std::ios::trunc);
    out << fixture.dump();
  }
  fs::rename(tmp, file);
}

std::string FakeCatalogue::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

platform::json::Json get_json(const std::string& url) {
  auto client = platform::curl::Client::make({});
  if (!client) throw std::runtime_error(client.error());
  auto response = client->get(url);
  if (!response) throw std::runtime_error(response.error().text);
  return platform::json::Json::parse(response->body);
}

platform::json::Json FakeCatalogue::log() const { return get_json(base() + "/_log"); }

}  // namespace kal::test
