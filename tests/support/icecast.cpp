/*
 * Runs a private icecast2 and drives it with command-line tools. The constructor writes an XML
 * configuration, starts the server and polls its admin statistics until they answer. feed() then
 * attaches an ffmpeg source held by the caller, and set_title() and listeners() go through the
 * admin pages with curl. The passwords below are written into the configuration and used again by
 * these calls, so both sides have to agree.
 */
#include "support/icecast.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* source_password = "kal-source";
constexpr const char* admin = "admin:kal-admin";

// Returns "" when curl fails. Without curl's fail option an HTTP error page still counts as
// success, so callers look for the expected element in the text. The process limit of 20 s leaves
// curl's own 10 s limit room to act first.
std::string curl_text(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/curl", "-s", "--max-time", "10"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(argv, {"PATH=/usr/bin:/bin"}, std::chrono::seconds(20));
  return r.status == 0 ? r.out : "";
}

}  // namespace

Icecast::Icecast(const fs::path& dir, const std::vector<IcecastMount>& mounts) : dir_(dir / "icecast") {
  fs::create_directories(dir_ / "log");
  const bool root = ::geteuid() == 0;
  // As root it drops to nobody, who must reach its log folder.
  if (root) {
    if (const passwd* nobody = ::getpwnam("nobody")) {
      // A group of -1 leaves the folder's group unchanged.
      if (::chown((dir_ / "log").c_str(), nobody->pw_uid, static_cast<gid_t>(-1)) != 0)
        throw std::runtime_error("icecast: cannot give its log folder to nobody");
    }
    // Opens the path for traversal with mode 0711, climbing until /tmp or the root, which are left
    // alone. For /tmp/t1/icecast that changes /tmp/t1/icecast and /tmp/t1.
    for (fs::path p = dir_; !p.empty() && p != p.parent_path() && p != "/tmp"; p = p.parent_path())
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  // The port is free when chosen but another test may take it before icecast binds it: a server
  // that exits at once gets a new port, three times at most.
  std::string why;
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_loopback_port();
    std::string xml = "<icecast><limits><clients>50</clients><sources>8</sources></limits>"
                      "<authentication><source-password>" + std::string(source_password) +
                      "</source-password><admin-user>admin</admin-user><admin-password>kal-admin</admin-password>"
                      "</authentication><hostname>127.0.0.1</hostname><location>test</location><admin>test</admin>"
                      "<listen-socket><port>" + std::to_string(port_) +
                      "</port><bind-address>127.0.0.1</bind-address></listen-socket>";
    for (const IcecastMount& m : mounts)
      xml += "<mount type=\"normal\"><mount-name>" + m.name + "</mount-name><charset>" + m.charset + "</charset></mount>";
    xml += "<paths><basedir>/usr/share/icecast2</basedir><logdir>" + (dir_ / "log").string() +
           "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
           "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
           "<security><chroot>0</chroot>";
    if (root) xml += "<changeowner><user>nobody</user><group>nogroup</group></changeowner>";
    xml += "</security></icecast>";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // icecast reads it.
    std::ofstream(dir_ / "icecast.xml") << xml;
    service_ = Service({"/usr/bin/icecast2", "-c", (dir_ / "icecast.xml").string()}, {"PATH=/usr/bin:/bin"},
                       dir_ / "icecast.out");
    const auto up = [&] { return curl_text({"-u", admin, base() + "/admin/stats"}).find("<icestats>") != std::string::npos; };
    // The wait ends on an exit as well as on an answer, hence the second up().
    if (wait_until([&] { return !service_.running() || up(); }) && up()) return;
    // Collected on each failed attempt; the exception carries the text of the last one.
    why = read_file(dir_ / "icecast.out") + read_file(dir_ / "log" / "error.log");
    // A server that still runs but does not answer has not lost its port to another process, so a
    // new port would not help.
    if (service_.running()) break;
  }
  throw std::runtime_error("icecast did not start: " + why);
}

Icecast::~Icecast() { service_.stop(); }

std::string Icecast::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool Icecast::feed(Service& source, const fs::path& file, const std::string& mount, const std::string& content_type,
                   const std::string& format, const std::vector<std::string>& ice) {
  const std::string target =
      "icecast://source:" + std::string(source_password) + "@127.0.0.1:" + std::to_string(port_) + mount;
  // -re sends at the file's native rate and -stream_loop -1 repeats it without end, so the source
  // lives until its Service is stopped.
  std::vector<std::string> argv{"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1",
                                "-i", file.string(), "-c", "copy"};
  // MP3: the frames alone, without a tag or an Info frame of the muxer's.
  if (format == "mp3") argv.insert(argv.end(), {"-write_xing", "0", "-id3v2_version", "0"});
  argv.insert(argv.end(), ice.begin(), ice.end());
  argv.insert(argv.end(), {"-f", format, "-content_type", content_type, target});
  // The log is named after the mount: /radio.mp3 gives sourceradio.mp3.log.
  source = Service(argv, {"PATH=/usr/bin:/bin"}, dir_ / ("source" + fs::path(mount).filename().string() + ".log"));
  // Zero listeners is enough: any count from 0 up means the server lists the mount, while -1 means
  // it does not yet.
  return wait_until([&] { return listeners(mount) >= 0; });
}

void Icecast::set_title(const std::string& mount, const std::string& title) {
  // -G moves the encoded fields into the query string, so a title holding "&" or spaces arrives as
  // one value.
  curl_text({"-u", admin, "-G", "--data-urlencode", "mount=" + mount, "--data-urlencode", "mode=updinfo",
             "--data-urlencode", "song=" + title, "--data-urlencode", "charset=UTF-8", base() + "/admin/metadata"});
}

int Icecast::listeners(const std::string& mount) const {
  const std::string stats = curl_text({"-u", admin, base() + "/admin/stats"});
  const auto at = stats.find("<source mount=\"" + mount + "\">");
  if (at == std::string::npos) return -1;
  const auto end = stats.find("</source>", at);
  const auto l = stats.find("<listeners>", at);
  // A listeners element past this source's end belongs to another mount and must not be taken for
  // this one's.
  if (l == std::string::npos || l > end) return -1;
  // 11 is the length of "<listeners>"; stoi stops at the next "<", so "3</listeners>" gives 3.
  return std::stoi(stats.substr(l + 11));
}

}  // namespace kal::test
