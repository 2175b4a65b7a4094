#pragma once
// Real web servers of a test on 127.0.0.1: nginx (ranges, keep-alive,
// limit_rate, TLS with HTTP/2) and python's http.server, each with its own
// configuration in the test's folder; and a certificate authority made by
// openssl for the TLS cases.
#include <filesystem>
#include <string>

#include "support/service.hpp"

namespace kal::test {

// A CA and a server certificate for 127.0.0.1 signed by it, made by openssl
// in `dir`. Throws when openssl fails.
struct TestCa {
  explicit TestCa(const std::filesystem::path& dir, const std::string& name = "ca");
  std::filesystem::path ca_cert, server_cert, server_key;
};

class Nginx {
 public:
  // Serves `root` on a plain port and, with `tls` given, on a TLS port with
  // HTTP/2. `locations` goes into the server block as written. The access
  // log has one line a request: "$connection $server_protocol $status
  // $body_bytes_sent $request_uri|UA|Accept|Accept-Encoding|Cookie". Throws
  // when it does not come up.
  Nginx(const std::filesystem::path& dir, const std::filesystem::path& root, const std::string& locations = {},
        const TestCa* tls = nullptr);
  ~Nginx();

  int port() const { return port_; }
  int tls_port() const { return tls_port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string tls_base() const { return "https://127.0.0.1:" + std::to_string(tls_port_); }
  std::string access_log() const;

 private:
  std::filesystem::path dir_;
  int port_ = 0, tls_port_ = 0;
  Service service_;
};

// python3 -m http.server over `root` (HTTP/1.0, ranges ignored).
class PythonHttp {
 public:
  PythonHttp(const std::filesystem::path& dir, const std::filesystem::path& root);
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  Service service_;
};

// Whether 127.0.0.1:`port` accepts a connection now.
bool accepts(int port);

}  // namespace kal::test
