/*
 * Builds and removes the pair of namespaces by running the ip tool once per step, and moves the
 * calling thread between them with setns. The constructor either completes the whole setup or
 * stores a text that makes ready() false, which the entering methods check first. enter_first
 * keeps a descriptor of the namespace the thread came from; leave_first, which the destructor also
 * calls, goes back through it.
 */
#include "support/netns.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>

namespace kal::test {
namespace {

constexpr const char* ip_tool = "/usr/sbin/ip";

}  // namespace

NetnsPair::NetnsPair() {
  // The process id keeps test programs that run at the same time apart; two pairs alive in one
  // process would ask for the same names.
  first_ = fmt::format("kt-a-{}", ::getpid());
  second_ = fmt::format("kt-b-{}", ::getpid());
  const std::vector<std::vector<std::string>> steps = {
      {ip_tool, "netns", "add", first_},
      {ip_tool, "netns", "add", second_},
      {ip_tool, "-n", first_, "link", "add", "kt0", "type", "veth", "peer", "name", "kt1", "netns", second_},
      {ip_tool, "-n", first_, "addr", "add", "10.77.0.1/24", "dev", "kt0"},
      {ip_tool, "-n", second_, "addr", "add", "10.77.0.2/24", "dev", "kt1"},
      {ip_tool, "-n", second_, "addr", "add", "10.78.0.2/24", "dev", "kt1"},
      {ip_tool, "-n", first_, "link", "set", "kt0", "up"},
      {ip_tool, "-n", second_, "link", "set", "kt1", "up"},
      {ip_tool, "-n", first_, "link", "set", "lo", "up"},
      {ip_tool, "-n", second_, "link", "set", "lo", "up"},
      {ip_tool, "-n", first_, "route", "add", "224.0.0.0/4", "dev", "kt0"},
      {ip_tool, "-n", second_, "route", "add", "224.0.0.0/4", "dev", "kt1"},
      // So that an answer to the off-subnet source could go back: only the
      // server's own check refuses it.
      {ip_tool, "-n", first_, "route", "add", "10.78.0.0/24", "dev", "kt0"},
  };
  // The order counts: the veth needs both namespaces, and a route through kt0 or kt1 is refused
  // while that link is down. The first failure ends the setup.
  for (const auto& step : steps) {
    const auto r = run_process(step, {});
    if (r.status != 0) {
      // step[3] is the namespace's name for the two "netns add" steps, and "link", "addr" or
      // "route" for the others.
      error_ = fmt::format("network namespaces refused ({}): {}", step[3], r.err);
      return;
    }
  }
}

NetnsPair::~NetnsPair() {
  // Both deletes run even after a setup that stopped halfway, and their results are ignored.
  leave_first();
  for (const auto& name : {first_, second_}) run_process({ip_tool, "netns", "del", name}, {});
}

std::string NetnsPair::enter_for_program() {
  if (!ready()) return error();
  if (!enter_first()) return "cannot enter the first namespace";
  return {};
}

bool NetnsPair::enter_first() {
  if (!ready()) return false;
  // Opened on the first entry only: on a second one the thread may already be inside, and
  // leave_first would then return to the wrong place. Namespaces belong to threads, hence
  // thread-self.
  if (original_ < 0) original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int fd = ::open(("/var/run/netns/" + first_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return entered;
}

void NetnsPair::leave_first() {
  if (original_ < 0) return;
  ::setns(original_, CLONE_NEWNET);
  ::close(original_);
  original_ = -1;
}

std::vector<std::string> NetnsPair::in_second(std::vector<std::string> argv) const {
  argv.insert(argv.begin(), {ip_tool, "netns", "exec", second_});
  return argv;
}

ProcessResult NetnsPair::run_in_second(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout) const {
  return run_process(in_second(argv), {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}, timeout);
}

std::string enter_loopback_only_namespace() {
  // unshare comes first so that the ip child starts in the new namespace and raises that lo. If
  // raising it fails, the thread stays in the new namespace.
  if (::unshare(CLONE_NEWNET) != 0) return fmt::format("unshare(CLONE_NEWNET) refused: errno {}", errno);
  const auto up = run_process({ip_tool, "link", "set", "lo", "up"}, {});
  if (up.status != 0) return "lo stays down: " + up.err;
  return {};
}

}  // namespace kal::test
