#pragma once
// The fake online catalogue (fake_catalogue.py) as a service of a test: an
// HTTP/1.1 server on 127.0.0.1 whose routes come from a JSON fixture that can
// be replaced while it runs, with a request log.
//
//   kal::test::FakeCatalogue fake(dir.path());
//   fake.set_fixture({{"routes", {{"/ws/2/artist", {{"json", {{"artists", Json::array()}}}}}}}});
//   fake.base() + "/ws/2" ...
//   fake.log()  // [{path, query, headers, time}, ...]
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "support/service.hpp"

namespace kal::test {

// The JSON body of a GET of `url` (a request log); throws on a failure.
platform::json::Json get_json(const std::string& url);

class FakeCatalogue {
 public:
  // Starts the server with an empty fixture in `dir`; over TLS when a
  // certificate and its key are given. Throws when it does not come up.
  explicit FakeCatalogue(const std::filesystem::path& dir, std::optional<std::filesystem::path> cert = {},
                         std::optional<std::filesystem::path> key = {});

  // Replaces the routes and artists (see fake_catalogue.py); the request
  // counts of "fail_times" start again.
  void set_fixture(const platform::json::Json& fixture);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with a certificate).
  std::string base() const;
  // Every request so far, read over GET /_log (plain HTTP servers only).
  platform::json::Json log() const;

 private:
  std::filesystem::path dir_;
  bool tls_ = false;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
