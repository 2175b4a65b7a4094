/*
 * Starts a Python renderer script as a child process and steers it over HTTP on loopback. The
 * constructor returns once the port is known, and base() builds the addresses of later requests
 * from it. Control calls are JSON POSTs through post(), while log() fetches the recorded actions
 * that actions() and commands() filter. A failed transfer or a status other than 200 becomes an
 * exception.
 */
#include "support/fake_renderer.hpp"

#include <stdexcept>

#include "platform/curl/client.hpp"
#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;
using platform::json::Json;

namespace {

// One client is made on first use and shared by the renderers of the process. If making it throws,
// the static stays uninitialised and the next call tries again.
const platform::curl::Client& client() {
  static const platform::curl::Client shared = [] {
    platform::curl::ClientOptions options;
    options.total_timeout = std::chrono::seconds(30);
    auto made = platform::curl::Client::make(options);
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }();
  return shared;
}

}  // namespace

FakeRenderer::FakeRenderer(const fs::path& dir, const FakeRendererOptions& options) : dir_(dir) {
  const fs::path port_file = dir_ / "fake_renderer.port";
  // The file's appearance is the start signal, so one left by a previous renderer in the same
  // directory has to go first.
  fs::remove(port_file);
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_renderer.py",
                                   "--port-file", port_file.string(), "--log", (dir_ / "fake_renderer.jsonl").string(),
                                   "--name", options.name, "--manufacturer", options.manufacturer,
                                   "--udn", options.udn};
  if (!options.rendering_control) argv.push_back("--no-rendering-control");
  if (!options.connection_manager) argv.push_back("--no-connection-manager");
  service_ = Service(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_ / "fake_renderer.out");
  // An early exit of the script stops the wait too; without a port file that counts as a failed
  // start, and the script's output goes into the exception.
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }) || !fs::exists(port_file))
    throw std::runtime_error("fake renderer did not start: " + read_file(dir_ / "fake_renderer.out"));
  port_ = std::stoi(read_file(port_file));
}

std::string FakeRenderer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeRenderer::description() const {
  auto response = client().get(location());
  if (!response || response->status != 200) throw std::runtime_error("fake renderer: no description");
  return response->body;
}

Json FakeRenderer::post(const std::string& path, const Json& body) const {
  platform::curl::Request request;
  request.method = "POST";
  request.url = base() + path;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body.dump();
  auto response = client().send(request);
  if (!response || response->status != 200) throw std::runtime_error("fake renderer: " + path + " refused");
  return Json::parse(response->body);
}

void FakeRenderer::set_script(const Json& script) { post("/_script", script); }
void FakeRenderer::set_state(const Json& change) { post("/_state", change); }
void FakeRenderer::release() { post("/_release", Json::object()); }
void FakeRenderer::clear() { post("/_clear", Json::object()); }

Json FakeRenderer::log() const {
  auto response = client().get(base() + "/_log");
  if (!response || response->status != 200) throw std::runtime_error("fake renderer: no log");
  return Json::parse(response->body);
}

// Fetches the whole log anew at each call; an action that was not called gives an empty vector.
std::vector<Json> FakeRenderer::actions(const std::string& action) const {
  std::vector<Json> out;
  for (const auto& entry : log())
    if (entry["action"] == action) out.push_back(entry["args"]);
  return out;
}

std::vector<std::string> FakeRenderer::commands() const {
  std::vector<std::string> out;
  for (const auto& entry : log()) {
    const std::string action = entry["action"];
    // Dropping the two polled queries leaves a sequence that does not depend on poll timing:
    // SetAVTransportURI, GetPositionInfo, Play becomes SetAVTransportURI, Play.
    if (action != "GetTransportInfo" && action != "GetPositionInfo") out.push_back(action);
  }
  return out;
}

}  // namespace kal::test
