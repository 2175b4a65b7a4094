#pragma once
// Peer programs of the network benchmarks run to their end, and a network
// namespace of the benchmark's own.
#include <fmt/core.h>
#include <sched.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace kal::bench {

// Runs argv to its end; throws with its error output when it fails.
inline test::ProcessResult must_run(const std::vector<std::string>& argv,
                                    std::chrono::milliseconds timeout = std::chrono::minutes(5)) {
  auto r = test::run_process(argv, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C"}, timeout);
  if (r.status != 0)
    throw std::runtime_error(fmt::format("{} failed ({}): {}", argv[0], r.status, r.err.substr(0, 400)));
  return r;
}

// A network namespace with its loopback up, for this process and its children.
inline bool own_namespace() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  auto r = test::run_process({"/usr/sbin/ip", "link", "set", "lo", "up"}, {"PATH=/usr/bin:/bin"});
  if (r.status != 0) r = test::run_process({"/sbin/ip", "link", "set", "lo", "up"}, {"PATH=/usr/bin:/bin"});
  return r.status == 0;
}

}  // namespace kal::bench
