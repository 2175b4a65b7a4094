/*
 * Hands out inhibitor locks as pipes and lets a test watch them. For an Inhibit call the D-Bus
 * service's thread makes a pipe, stores its read end in read_ends_ under the mutex and sends the
 * write end with the reply. The test's thread then finds the read end by the call's index and
 * polls it.
 */
#include "support/fake_login1.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "support/service.hpp"

namespace kal::test {
namespace {

constexpr const char* login1_xml = R"(<node><interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="h" direction="out"/></method>
  <signal name="PrepareForSleep"><arg type="b"/></signal>
</interface></node>)";

}  // namespace

FakeLogin1::FakeLogin1(const std::string& bus_address)
    : service_(bus_address, "org.freedesktop.login1", "/org/freedesktop/login1", login1_xml,
               [](const std::string&, GVariant*) { return g_variant_new("(h)", 0); }) {
  // The 0 in the handler's reply is the index of the single descriptor returned here.
  service_.set_fd_source([this](const std::string&) {
    int fds[2];
    // Close-on-exec keeps programs started meanwhile from inheriting the write end, which would
    // hold the lock after its owner let go.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::vector<int>();
    std::lock_guard lock(mutex_);
    read_ends_.push_back(fds[0]);
    return std::vector<int>{fds[1]};
  });
}

FakeLogin1::~FakeLogin1() {
  for (int fd : read_ends_) ::close(fd);
}

std::vector<std::string> FakeLogin1::texts(std::size_t i) const {
  auto calls = service_.calls("Inhibit");
  const gchar *what, *who, *why, *mode;
  g_variant_get(calls.at(i).parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
  return {what, who, why, mode};
}

int FakeLogin1::read_end(std::size_t i) {
  // The call is recorded before its reply's pipe is made.
  int fd = -1;
  wait_until([&] {
    std::lock_guard lock(mutex_);
    if (read_ends_.size() > i) fd = read_ends_[i];
    return fd >= 0;
  });
  return fd;
}

bool FakeLogin1::released(std::size_t i) {
  const int fd = read_end(i);
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(event_deadline).count())) <= 0) return false;
  char byte;
  // The poll also wakes for data: a read of 0 bytes is EOF, while a written byte would give 1.
  return ::read(fd, &byte, 1) == 0;
}

bool FakeLogin1::held(std::size_t i) {
  const int fd = read_end(i);
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // The zero timeout looks without waiting; a result of 0 means neither data nor a hang-up, so the
  // write end is still open.
  return ::poll(&p, 1, 0) == 0;
}

void FakeLogin1::prepare_for_sleep(bool sleeping) {
  service_.emit_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                       g_variant_new("(b)", sleeping));
}

}  // namespace kal::test
