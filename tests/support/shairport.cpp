/*
 * Runs a private AirPlay receiver out of three daemons: a D-Bus bus, avahi-daemon and
 * shairport-sync. The constructor starts them in order of dependency and waits for each; a wait
 * that fails is recorded in error_ and ends the setup. A thread drains the metadata FIFO into
 * memory, while the audio goes to shairport-sync's stdout, which Service sends to capture.raw. The
 * destructor stops the receiver first and the bus last.
 */
#include "support/shairport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;

namespace {

const std::string path_env = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";

// The temporary stream closes at the end of the statement, so the file is complete before a daemon
// is started on it.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

}  // namespace

Shairport::Shairport(const NetnsPair& net, const fs::path& dir, const std::string& name,
                     const std::vector<std::string>& options)
    : net_(net), dir_(dir) {
  bus_address_ = "unix:path=" + (dir / "bus").string();
  write(dir / "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>system</type><listen>" + bus_address_ + "</listen><auth>EXTERNAL</auth>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n");
  // --nofork keeps the daemon in the process that Service started and can stop by pid.
  bus_ = Service({"/usr/bin/dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork"}, {path_env},
                 dir / "bus.log");
  // The bus's socket file appearing is taken as the sign that it can be reached.
  if (!wait_until([&] { return fs::exists(dir / "bus"); })) {
    error_ = "no private bus: " + read_file(dir / "bus.log");
    return;
  }
  write(dir / "avahi.conf",
        "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=kt1\nenable-dbus=yes\nratelimit-interval-usec=0\n"
        "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
  // The private mount namespace puts an empty /run in front of avahi-daemon, so its runtime files
  // stay apart from those of a system-wide instance. exec replaces the shell with the daemon.
  avahi_ = Service(net.in_second({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                  "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && exec /usr/sbin/avahi-daemon "
                                  "-f " + (dir / "avahi.conf").string() +
                                      " --no-drop-root --no-chroot --no-rlimits --no-proc-title"}),
                   {path_env, "DBUS_SYSTEM_BUS_ADDRESS=" + bus_address_}, dir / "avahi.log");
  if (!wait_until([&] { return read_file(dir / "avahi.log").find("Server startup complete") != std::string::npos; })) {
    error_ = "avahi-daemon did not start: " + read_file(dir / "avahi.log");
    return;
  }
  const fs::path fifo = dir / "metadata";
  ::mkfifo(fifo.c_str(), 0600);
  // Opening a FIFO for reading with O_NONBLOCK succeeds without a writer, so the thread can start
  // before shairport-sync does.
  reader_ = std::thread([this, fifo] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char buffer[65536];
    while (fd >= 0 && !stop_.load()) {
      pollfd p{fd, POLLIN, 0};
      // The 100 ms limit lets the loop look at stop_ regularly, which bounds how long the
      // destructor's join takes.
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // With no writer, poll can return at once with POLLHUP and read gives 0, so the pause keeps
      // this from becoming a busy loop.
      if (n <= 0) {
        ::usleep(20'000);  // no writer at the moment
        continue;
      }
      // metadata_ is shared with metadata(); the lock is held only for the append, not while
      // waiting for data.
      std::lock_guard lock(mutex_);
      metadata_.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) ::close(fd);
  });
  write(dir / "shairport.conf",
        "general = { name = \"" + name + "\"; port = 5000; mdns_backend = \"avahi\"; output_backend = \"stdout\";"
        " ignore_volume_control = \"yes\"; };\n"
        "metadata = { enabled = \"yes\"; include_cover_art = \"yes\"; pipe_name = \"" + fifo.string() +
            "\"; cover_art_cache_directory = \"\"; };\n"
        "diagnostics = { log_output_to = \"" + (dir / "shairport.log").string() + "\"; log_verbosity = 1; };\n");
  std::vector<std::string> argv = {"/usr/bin/shairport-sync", "-c", (dir / "shairport.conf").string()};
  argv.insert(argv.end(), options.begin(), options.end());
  // The output choice comes after the caller's options, so "-o stdout" is the last word on where
  // audio goes.
  argv.insert(argv.end(), {"-o", "stdout"});
  shairport_ = Service(net.in_second(argv),
                       {path_env, "HOME=" + dir.string(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus_address_},
                       dir / "capture.raw");
  // The wait also ends when the receiver exits, so its state is checked again below. avahi-browse
  // -p escapes spaces in names, so only the first word is searched: "Test Room" looks for "Test",
  // and a name without a space is used whole.
  const bool announced = wait_until([&] {
    return !shairport_.running() ||
           run_process(with_bus({"/usr/bin/avahi-browse", "-pt", "_raop._tcp"}), {path_env}).out.find(
               name.substr(0, name.find(' '))) != std::string::npos;
  });
  if (!announced || !shairport_.running()) error_ = "shairport-sync did not announce itself: " + log();
}

Shairport::~Shairport() {
  shairport_.stop();
  // The flag must be set before the join, or the reader would loop on. The thread is not joinable
  // when setup ended before starting it.
  stop_.store(true);
  if (reader_.joinable()) reader_.join();
  avahi_.stop();
  bus_.stop();
}

std::string Shairport::capture() const { return read_file(dir_ / "capture.raw"); }

std::string Shairport::metadata() const {
  std::lock_guard lock(mutex_);
  return metadata_;
}

std::string Shairport::log() const { return read_file(dir_ / "shairport.log"); }

// Only the receiver stops; the bus, avahi-daemon and the metadata reader go on, and the files
// written so far stay readable.
void Shairport::kill() { shairport_.stop(); }

std::vector<std::string> Shairport::with_bus(std::vector<std::string> argv) const {
  // The variable is set through env on the command line, so it reaches the program whatever
  // environment the caller passes.
  argv.insert(argv.begin(), {"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_address_});
  return net_.in_second(argv);
}

// The returned Service owns avahi-publish, so the announcement lasts only as long as the caller
// keeps that object.
Service Shairport::publish(const std::string& name, int port, const std::vector<std::string>& txt) const {
  std::vector<std::string> argv = {"/usr/bin/avahi-publish", "-s", name, "_raop._tcp", std::to_string(port)};
  argv.insert(argv.end(), txt.begin(), txt.end());
  // One counter for all instances gives each announcement a log file of its own.
  static std::atomic<int> count{0};
  return Service(with_bus(argv), {path_env}, dir_ / ("publish-" + std::to_string(count++) + ".log"));
}

}  // namespace kal::test
