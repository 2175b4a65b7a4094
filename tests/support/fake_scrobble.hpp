#pragma once
// The Last.fm and ListenBrainz stand-in (fake_scrobble.py) as a service of a
// test, on 127.0.0.1, plain HTTP or TLS.
//
//   kal::test::FakeScrobble fake(dir.path());
//   fake.configure({{"lb_tokens", {{"tok", "ana"}}}});
//   fake.state()["accepted"]["listenbrainz"]["ana"] ...
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "support/service.hpp"

namespace kal::test {

class FakeScrobble {
 public:
  explicit FakeScrobble(const std::filesystem::path& dir, std::optional<std::filesystem::path> cert = {},
                        std::optional<std::filesystem::path> key = {});

  // Merges `config` into the stand-in's (see fake_scrobble.py).
  void configure(const platform::json::Json& config) const;
  // What it accepted and saw so far.
  platform::json::Json state() const;
  // Listens accepted for `user` of "lastfm" or "listenbrainz".
  std::size_t accepted(const std::string& service, const std::string& user) const;

  // The HTTP status of a GET of `url` (the approval page of an address
  // lastfm_begin answered); 0 when no answer came.
  long visit(const std::string& url) const;
  // Calls the stand-in saw of a Last.fm `method`, or of a ListenBrainz path.
  std::size_t calls(const std::string& method_or_path) const;

  // "http://127.0.0.1:PORT" (https with a certificate).
  std::string base() const;
  void stop() { service_.stop(); }

 private:
  std::filesystem::path dir_;
  bool tls_ = false;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
