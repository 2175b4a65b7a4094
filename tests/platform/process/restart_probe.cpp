// Starts itself again through exec_self; the second run reports what it got.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process/restart.hpp"

int main(int argc, char** argv) {
  if (!std::getenv("KAL_RESTART_FD")) {
    const int fd = ::open("/dev/null", O_RDONLY);  // inherited unless marked
    const std::string text = std::to_string(fd);
    ::setenv("KAL_RESTART_FD", text.c_str(), 1);
    std::printf("first run\n");  // flushed by exec_self
    kal::platform::process::exec_self();
    return 99;
  }
  const int fd = std::atoi(std::getenv("KAL_RESTART_FD"));
  const bool closed = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
  std::printf("second run, descriptor %s, args", closed ? "closed" : "open");
  for (int i = 1; i < argc; ++i) std::printf(" [%s]", argv[i]);
  std::printf("\n");
  return 0;
}
