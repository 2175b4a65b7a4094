#include "support/fake_scrobble.hpp"

#include <stdexcept>

#include "platform/curl/client.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace fs = std::filesystem;

namespace {

// Built anew for each request, so no connection or cookie state is shared between calls; a client
// that cannot be made throws.
platform::curl::Client client() {
  platform::curl::ClientOptions options;
  options.body_cap = std::size_t{1} << 30;  // the state of a long test
  options.total_timeout = std::chrono::minutes(5);
  auto made = platform::curl::Client::make(options);
  if (!made) throw std::runtime_error(made.error());
  return std::move(*made);
}

platform::json::Json exchange(const std::string& url, const std::string& body) {
  platform::curl::Request request;
  // The body picks the method: state() passes "" and so sends a GET, configure() passes dumped
  // JSON and so sends a POST.
  request.method = body.empty() ? "GET" : "POST";
  request.url = url;
  request.body = body;
  auto response = client().send(request);
  if (!response) throw std::runtime_error(response.error().text);
  return platform::json::Json::parse(response->body);
}

}  // namespace

FakeScrobble::FakeScrobble(const fs::path& dir, std::optional<fs::path> cert, std::optional<fs::path> key)
    : dir_(dir), tls_(cert.has_value()) {
  const fs::path port_file = dir_ / "fake_scrobble.port";
  // A port file left by an earlier run in the same folder would end the wait below at once with a
  // stale port.
  fs::remove(port_file);
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_scrobble.py",
                                   port_file.string()};
  if (cert && key) argv.insert(argv.end(), {"--cert", cert->string(), "--key", key->string()});
  service_ = Service(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_ / "fake_scrobble.log");
  // The wait also ends when the script exits, so a crash fails fast; the second look at the file
  // tells that case from a real start.
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }) || !fs::exists(port_file))
    throw std::runtime_error("fake scrobble services did not start: " + read_file(dir_ / "fake_scrobble.log"));
  port_ = std::stoi(read_file(port_file));
}

void FakeScrobble::configure(const platform::json::Json& config) const { exchange(base() + "/_config", config.dump()); }

platform::json::Json FakeScrobble::state() const { return exchange(base() + "/_state", ""); }

std::size_t FakeScrobble::accepted(const std::string& service, const std::string& user) const {
  auto s = state();
  // A reference into `s`, which therefore has to stay a named local until the size is read.
  const auto& by_user = s["accepted"][service];
  return by_user.contains(user) ? by_user[user].size() : 0;
}

long FakeScrobble::visit(const std::string& url) const {
  platform::curl::Request request;
  request.url = url;
  auto response = client().send(request);
  return response ? response->status : 0;
}

std::size_t FakeScrobble::calls(const std::string& method_or_path) const {
  std::size_t n = 0;
  const auto seen = state();
  for (const auto& c : seen["calls"]) {
    // The null default lets an entry without the key compare unequal instead of throwing; an entry
    // matching on both keys still counts once.
    if (c.value("method", platform::json::Json()) == method_or_path || c.value("path", platform::json::Json()) == method_or_path) ++n;
  }
  return n;
}

std::string FakeScrobble::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace kal::test
