#pragma once
// Two network namespaces joined by a veth pair: "kt0" (10.77.0.1/24) in the
// first, "kt1" (10.77.0.2/24, and 10.78.0.2/24 for a source off the first's
// subnet) in the second, each with lo up and a multicast route. The test's
// thread enters the first to run servers; peers run in the second through
// "ip netns exec". Needs CAP_SYS_ADMIN: ready() tells, error() says why not.
#include <string>
#include <vector>

#include "support/process.hpp"

namespace kal::test {

class NetnsPair {
 public:
  NetnsPair();
  ~NetnsPair();  // leaves the first namespace if entered, deletes both
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Moves the calling thread into the first namespace; sockets it opens from
  // then on, and threads it starts, live there. False when refused.
  bool enter_first();
  void leave_first();
  // enter_first for a whole test program: call it on the main thread before
  // any other thread starts (in SetUpTestSuite), so that the HTTP client's
  // engine thread and the pools, which stay where they start, live in the
  // first namespace too. Empty once entered, else why not.
  std::string enter_for_program();

  // Runs argv in the second namespace.
  ProcessResult run_in_second(const std::vector<std::string>& argv,
                              std::chrono::milliseconds timeout = event_deadline) const;
  // The argv prefix that runs a program in the second namespace.
  std::vector<std::string> in_second(std::vector<std::string> argv) const;

  static constexpr const char* first_ip = "10.77.0.1";
  static constexpr const char* second_ip = "10.77.0.2";
  static constexpr const char* off_subnet_ip = "10.78.0.2";

 private:
  std::string first_, second_;
  std::string error_;
  int original_ = -1;
};

// Moves the calling thread into a new network namespace that holds only lo
// (up): no route leaves the machine, as on a computer without a connection.
// Threads and children started from then on live there too; it ends with
// the last of them. Needs CAP_SYS_ADMIN. Empty on success, else why not.
std::string enter_loopback_only_namespace();

}  // namespace kal::test
