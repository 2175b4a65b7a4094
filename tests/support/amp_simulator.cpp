/*
 * Runs the Python receiver simulator as a child process and steers it over a TCP control link. The
 * constructor starts the process, learns both port numbers from a file it writes, and connects.
 * The other operations go through control(), which sends one JSON line and reads one back. Tests
 * read what the simulator logged with log() or messages(), or poll for it with wait_for().
 */
#include "support/amp_simulator.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;
using platform::json::Json;

AmpSimulator::AmpSimulator(const fs::path& dir, const std::string& kind, int port, const std::string& host,
                           const std::vector<std::string>& prefix) {
  const fs::path port_file = dir / ("amp_sim_" + kind + ".port");
  // A file left by an earlier simulator of this kind in the same directory would end the wait
  // below at once, with old ports.
  fs::remove(port_file);
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/amp_sim.py",
                                   "--kind", kind, "--port", std::to_string(port), "--port-file", port_file.string(),
                                   "--host", host};
  argv.insert(argv.begin(), prefix.begin(), prefix.end());
  service_ = Service(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir / ("amp_sim_" + kind + ".out"));
  // The wait also ends when the process dies, so a failed start is reported without using up the
  // deadline. The file is then checked again, because its absence is what tells failure from
  // success.
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }) || !fs::exists(port_file))
    throw std::runtime_error("amplifier simulator did not start: " + read_file(dir / ("amp_sim_" + kind + ".out")));
  std::istringstream ports(read_file(port_file));
  ports >> port_ >> control_port_;
  // SOCK_CLOEXEC keeps the control link out of child processes that the test starts later.
  control_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(control_port_));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) throw std::runtime_error("bad host " + host);
  if (::connect(control_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("amplifier simulator: no control link");
}

AmpSimulator::~AmpSimulator() {
  if (control_fd_ >= 0) ::close(control_fd_);
  service_.stop();
}

// Requests and answers are matched by order alone, so one call must finish before the next begins.
// An answer with an "error" member becomes an exception.
Json AmpSimulator::control(const Json& request) const {
  const std::string line = request.dump() + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    // send() may take only part of the line, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
    // closed link into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(control_fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("amplifier simulator: control write failed");
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char c = 0;
  // One answer line; bounded by the simulator's own size of a log.
  while (answer.size() < (64U << 20U)) {
    const ssize_t n = ::recv(control_fd_, &c, 1, 0);
    if (n <= 0) throw std::runtime_error("amplifier simulator: control link closed");
    if (c == '\n') break;
    answer += c;
  }
  Json out = Json::parse(answer);
  if (out.contains("error")) throw std::runtime_error("amplifier simulator: " + out["error"].get<std::string>());
  return out;
}

std::vector<SimMessage> AmpSimulator::log() const {
  std::vector<SimMessage> out;
  const Json answer = control({{"op", "log"}});
  for (const auto& entry : answer["log"])
    out.push_back({entry["t"].get<std::int64_t>(), entry["msg"].get<std::string>()});
  return out;
}

std::vector<std::string> AmpSimulator::messages() const {
  std::vector<std::string> out;
  for (auto& m : log()) out.push_back(std::move(m.msg));
  return out;
}

void AmpSimulator::knobs(const Json& values) const {
  Json request = values;
  // Set on the copy after the caller's values, so an "op" among them can't change the request.
  request["op"] = "knobs";
  control(request);
}

void AmpSimulator::inject(const std::string& bytes) const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that bytes from 0x80 up give a valid index: 0xC3 becomes "c3".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4U];
    hex += digits[c & 15U];
  }
  control({{"op", "inject"}, {"hex", hex}});
}

void AmpSimulator::send(const std::vector<std::string>& lines) const { control({{"op", "send"}, {"lines", lines}}); }

// Counts over the whole log, so messages that came before the call count too. Each poll, 20 ms
// apart, fetches the log again.
bool AmpSimulator::wait_for(const std::string& msg, std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        const auto all = messages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), msg)) >= count;
      },
      timeout, std::chrono::milliseconds(20));
}

}  // namespace kal::test
