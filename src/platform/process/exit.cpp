/*
 * Flushes stdio before leaving through _exit, which would not do it, and writes text directly to
 * descriptor 2, retrying interrupted and partial writes.
 */
#include "platform/process/exit.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kal::platform::process {

void exit_process(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace kal::platform::process
