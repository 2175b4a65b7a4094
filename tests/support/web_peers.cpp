/*
 * Runs real web servers for tests on loopback ports, and makes the certificates that the TLS one
 * needs. A TestCa has to exist before an Nginx that uses it, since the constructor writes its file
 * paths into the configuration. Both server constructors take a free port, start the process as a
 * Service and poll accepts() until it answers or the process is gone, in which case they throw
 * with its output.
 */
#include "support/web_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;

namespace {

// Runs one command to its end and turns a failure into an exception with openssl's own message.
void openssl(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto made = run_process(argv, {"PATH=/usr/bin:/bin", "HOME=" + dir.string()});
  if (made.status != 0) throw std::runtime_error("openssl: " + made.err);
}

}  // namespace

// Connects and closes at once without sending anything, so a server sees an empty connection for
// it. A socket that can't be made counts as not accepting.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Makes a self-signed CA, then a server key with a signing request, then the certificate that the
// CA signs from it. File names start with `name`, so two authorities can share a folder. The CA's
// key is needed just for the signing and has no member.
TestCa::TestCa(const fs::path& dir, const std::string& name) {
  const fs::path ca_key = dir / (name + "-key.pem");
  ca_cert = dir / (name + ".pem");
  server_key = dir / (name + "-server-key.pem");
  server_cert = dir / (name + "-server.pem");
  const fs::path csr = dir / (name + "-server.csr"), ext = dir / (name + "-ext.cnf");
  { std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"; }
  // -nodes leaves the key unencrypted, so neither openssl nor nginx asks for a passphrase.
  openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Kalvestra test " + name,
           "-keyout", ca_key.string(), "-out", ca_cert.string()},
          dir);
  openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", server_key.string(), "-out",
           csr.string()},
          dir);
  // Signing does not take extensions over from the request, so the address comes from the
  // extension file. Clients check an IP address against subjectAltName, not against the CN.
  openssl({"x509", "-req", "-in", csr.string(), "-CA", ca_cert.string(), "-CAkey", ca_key.string(),
           "-CAcreateserial", "-days", "2", "-extfile", ext.string(), "-out", server_cert.string()},
          dir);
}

Nginx::Nginx(const fs::path& dir, const fs::path& root, const std::string& locations, const TestCa* tls)
    : dir_(dir / "nginx") {
  // nginx creates the temp folders named below but not their parent.
  fs::create_directories(dir_ / "tmp");
  port_ = free_loopback_port();
  if (tls != nullptr) {
    // Nothing is bound yet, so the probe may hand out the same port twice. Without TLS tls_port_
    // stays 0, which the wait below takes as nothing to check.
    do tls_port_ = free_loopback_port();
    while (tls_port_ == port_);
  }
  std::ofstream conf(dir_ / "nginx.conf");
  // In the foreground and without a master, the process that Service started is the server itself,
  // so running() and stop() act on the right one.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "error_log " << (dir_ / "error.log").string() << " info;\n"
       << "pid " << (dir_ / "nginx.pid").string() << ";\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  log_format kal '$connection $server_protocol $status $body_bytes_sent "
          "$request_uri|$http_user_agent|$http_accept|$http_accept_encoding|$http_cookie';\n"
       << "  access_log " << (dir_ / "access.log").string() << " kal;\n";
  // The default places are fixed when nginx is built; under the test's folder they need no rights
  // elsewhere.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf << "  " << kind << "_temp_path " << (dir_ / "tmp" / kind).string() << ";\n";
  conf << "  types { audio/mpeg mp3; audio/flac flac; text/plain txt; application/octet-stream bin; }\n"
       << "  default_type application/octet-stream;\n"
       << "  keepalive_requests 100000;\n  sendfile on;\n"
       << "  server {\n    listen 127.0.0.1:" << port_ << ";\n";
  if (tls != nullptr)
    conf << "    listen 127.0.0.1:" << tls_port_ << " ssl http2;\n"
         << "    ssl_certificate " << tls->server_cert.string() << ";\n"
         << "    ssl_certificate_key " << tls->server_key.string() << ";\n";
  // `locations` is pasted in unchecked, so its braces must balance or nginx refuses the file.
  conf << "    root " << root.string() << ";\n" << locations << "\n  }\n}\n";
  // Flushes the configuration before nginx reads it.
  conf.close();
  // -e names the error log for the time before the configuration is read, so early errors reach
  // the message below as well.
  service_ = Service({"/usr/sbin/nginx", "-p", dir_.string(), "-e", (dir_ / "error.log").string(), "-c", (dir_ / "nginx.conf").string()},
                     {"PATH=/usr/bin:/bin"}, dir_ / "nginx.out");
  if (!wait_until([&] { return (accepts(port_) && (tls_port_ == 0 || accepts(tls_port_))) || !service_.running(); }) ||
      !service_.running())
    throw std::runtime_error("nginx did not start: " + read_file(dir_ / "nginx.out") +
                             read_file(dir_ / "error.log"));
}

Nginx::~Nginx() { service_.stop(); }

// nginx writes a line when a request ends, which can be slightly after the client has its answer.
// Equal first fields mean that requests shared a connection.
std::string Nginx::access_log() const { return read_file(dir_ / "access.log"); }

// `dir` takes the log, while the served files come from `root`.
PythonHttp::PythonHttp(const fs::path& dir, const fs::path& root) {
  port_ = free_loopback_port();
  service_ = Service({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root.string(),
                      std::to_string(port_)},
                     {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir / "http_server.log");
  if (!wait_until([&] { return accepts(port_) || !service_.running(); }) || !service_.running())
    throw std::runtime_error("http.server did not start: " + read_file(dir / "http_server.log"));
}

}  // namespace kal::test
