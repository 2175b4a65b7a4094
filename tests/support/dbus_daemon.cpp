/*
 * Writes a session bus configuration into a fresh temporary folder, spawns dbus-daemon on it and
 * reads the bus address back through a pipe. The constructor returns only once a whole address
 * line has arrived, so address() is usable at once. The destructor ends the process first and then
 * deletes the folder that holds its socket and services.
 */
#include "support/dbus_daemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "support/deadline.hpp"

extern char** environ;

namespace kal::test {
namespace fs = std::filesystem;

DbusDaemon::DbusDaemon() {
  std::string tmpl = (fs::temp_directory_path() / "kal-dbus-XXXXXX").string();
  // mkdtemp replaces the X characters inside tmpl itself, so dir_ may be set only after the call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  service_dir_ = dir_ / "services";
  fs::create_directories(service_dir_);
  fs::path config = dir_ / "session.conf";
  {
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <keep_umask/>\n"
           "  <listen>unix:dir=" << dir_.string() << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" << service_dir_.string() << "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec; the copy on descriptor 3 is what the daemon keeps, and it
  // must match --print-address=3.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
  std::string config_arg = "--config-file=" + config.string();
  const char* argv[] = {"/usr/bin/dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=3", nullptr};
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a daemon that exits early gives end of file here instead
  // of a wait until the deadline.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("dbus-daemon could not start");
  }
  auto deadline = std::chrono::steady_clock::now() + event_deadline;
  while (address_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    // The 200 ms slices let the loop look at the deadline again while the daemon is silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[512];
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n <= 0) break;
    address_.append(buf, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  auto nl = address_.find('\n');
  if (nl == std::string::npos) throw std::runtime_error("dbus-daemon gave no address");
  address_.resize(nl);
}

DbusDaemon::~DbusDaemon() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace kal::test
