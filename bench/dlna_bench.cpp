// The DLNA server beside MiniDLNA on the same tree in the same run: Browse of
// the root and of a 37-track album (RequestedCount 0) with one client, on a
// new connection per request and on one kept alive, and with eight clients
// (wrk, the SOAP POST from a Lua script), in requests per second, ours also
// as a server that keeps no finished answer; a 200 MB stream and a 100 MB
// range in MB/s, read nine times from each server in turn by a client taking
// 4 MiB a call that the kernel drops uncopied, and by curl into /dev/null
// (curl spends a whole core at these rates: the clients' CPU share is
// printed).
//
// The tree: the uniform tree of import_bench (KAL_BENCH_ALBUMS albums of 10
// tracks, default 100), an album of 37 tagged MP3 tracks and a 200 MB WAV
// file, written once into the cache folder (KAL_BENCH_CACHE, else bench-cache
// in the build folder). Ours imports it into a fresh database; minidlnad
// scans it with its own configuration in a temporary folder. Both run in a
// network namespace of this process's own (only its loopback) when the
// system lets us make one, else on 127.0.0.1. KAL_BENCH_SECONDS sets each
// wrk run's length (default 5); KAL_BENCH_ONLY=<text> runs only the rows
// whose name holds the text. Run it under taskset to keep both servers and
// the clients on the same cores (printed in the first line).
#include <fcntl.h>
#include <fmt/core.h>
#include <sched.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "import_trees.hpp"
#include "peer_runs.hpp"
#include "platform/db/query.hpp"
#include "platform/shell/asset_scope.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/library_roots.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace dlna = kal::core::dlna_server;
namespace imp = kal::service::library::import;
using kal::bench::env_or;
using kal::bench::must_run;
using kal::bench::own_namespace;
using Clock = std::chrono::steady_clock;

// Used for writing the album and for checking it: each server must list exactly this many entries
// before anything is timed.
constexpr int album_tracks = 37;
constexpr const char* album_title = "Long Album";
constexpr const char* stream_title = "Stream";
// The file must reach well past the range read later, which ends at byte 149,999,999.
constexpr std::uint64_t stream_bytes = 200'000'000;
constexpr std::uint64_t range_bytes = 100'000'000;
// The quotes belong to the header's value, so the Lua script has to wrap this text in single
// quotes.
constexpr const char* browse_action = "\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"";


// The 37-track album and the 200 MB file, in `root`, written once.
void write_extras(const fs::path& root) {
  const fs::path album = root / "Bench Artist" / "2020 - Long Album";
  // The marker is written last. A run broken off midway leaves none, so the next one makes all the
  // files again, with -y letting ffmpeg overwrite what is there.
  const fs::path done = root / ".complete";
  if (fs::exists(done)) return;
  fs::create_directories(album);
  fs::create_directories(root / "Stream");
  for (int t = 1; t <= album_tracks; ++t) {
    const fs::path file = album / fmt::format("{:02} - Track {}.mp3", t, t);
    // Each track gets a tone of its own, from 210 Hz for track 1 to 570 Hz for track 37, so no two
    // files hold the same sound.
    must_run({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              fmt::format("sine=frequency={}:duration=2", 200 + 10 * t), "-c:a", "libmp3lame", "-b:a", "128k",
              "-metadata", fmt::format("title=Track {}", t), "-metadata", "artist=Bench Artist", "-metadata",
              fmt::format("album={}", album_title), "-metadata", "date=2020", "-metadata",
              fmt::format("track={}/{}", t, album_tracks), "-metadata", "genre=Bench", file.string()});
  }
  // 16-bit stereo at 48 kHz: 192,000 bytes a second.
  const double seconds = static_cast<double>(stream_bytes) / 192000.0 + 1;
  // 200,000,000 / 192,000 + 1 is about 1042.7, which the format rounds to 1043 seconds, or
  // 200,256,000 bytes of samples. The file is thus a little over 200 MB, and main reads its true
  // size from disk.
  must_run({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "anoisesrc=color=white:sample_rate=48000:amplitude=0.1", "-ac", "2", "-t", fmt::format("{:.0f}", seconds),
            "-c:a", "pcm_s16le", "-metadata", fmt::format("title={}", stream_title), "-metadata",
            "artist=Bench Artist", "-metadata", "album=Stream", (root / "Stream" / "stream.wav").string()});
  std::ofstream(done) << "done\n";
}

// The library folder: the import tree and the extras, hard-linked together.
fs::path library_tree(const fs::path& cache) {
  // The album count is part of the folder names, so runs with different counts keep separate trees
  // in the cache. Text that is no number makes stoi throw.
  const int albums = std::stoi(env_or("KAL_BENCH_ALBUMS", "100"));
  const fs::path tree = kal::bench::import_tree(cache, "uniform", albums);
  const fs::path extras = cache / "dlna-extras";
  write_extras(extras);
  const fs::path root = cache / fmt::format("dlna-library-{}", albums);
  // A folder without its marker is a leftover of an unfinished copy. It is removed first because
  // cp would put the source inside a target folder that already exists. Hard links need one file
  // system, which holds here as everything lies under the cache.
  if (!fs::exists(root / ".complete")) {
    fs::remove_all(root);
    fs::create_directories(root);
    must_run({"/bin/cp", "-al", tree.string(), (root / "tree").string()});
    must_run({"/bin/cp", "-al", (extras / "Bench Artist").string(), (root / "Bench Artist").string()});
    must_run({"/bin/cp", "-al", (extras / "Stream").string(), (root / "Stream").string()});
    std::ofstream(root / ".complete") << "done\n";
  }
  return root;
}

// The cores this process (and so both servers and the clients) may run on, as "8-14".
std::string allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    // Extends the run as far as neighbouring cores are allowed, then the outer loop goes on behind
    // it. Cores 2 and 8 to 14 give "2,8-14".
    int last = c;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    out += (out.empty() ? "" : ",") + (last > c ? fmt::format("{}-{}", c, last) : std::to_string(c));
    c = last;
  }
  return out;
}

// Counts up from a start derived from the process id, which makes two runs at the same time
// unlikely to meet. Process 4321 gets 18521 for minidlnad, then 18522 and 18523 for our two
// servers. The ports are not probed, and the counter is not guarded against use from several
// threads.
std::uint16_t free_port() {
  static std::uint16_t next = 18200 + static_cast<std::uint16_t>(::getpid() % 1000);
  return next++;
}

// A RequestedCount of 0 asks for all children. The id goes in as it is, so it must hold no
// characters that XML reserves.
std::string browse_body(std::string_view id) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse "
      "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>{}</ObjectID>"
      "<BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex>"
      "<RequestedCount>0</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>",
      id);
}

// One Browse by curl: the SOAP answer.
std::string browse(const std::string& url, std::string_view id) {
  return must_run({"/usr/bin/curl", "-sS", "--max-time", "30", "-H", "Content-Type: text/xml; charset=\"utf-8\"",
                   "-H", fmt::format("SOAPAction: {}", browse_action), "--data-binary", browse_body(id), url})
      .out;
}

// Decodes exactly one level. "&amp;" comes last, as otherwise "&amp;lt;" would turn into "&lt;"
// and then into "<". The search goes on one character behind each replacement, so a "&" just made
// is not read again as the start of an entity.
std::string unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::strlen(from), to);
  return s;
}

// A field stays empty when the answer does not carry it; containers, for instance, usually have no
// `res`.
struct Entry {
  std::string id, title, res;
};

// The containers and items of a Browse answer.
std::vector<Entry> entries_of(const std::string& answer) {
  // The listing travels as escaped XML text inside the SOAP answer, so its tags can be matched
  // only after unescaping.
  const std::string didl = unescape(answer);
  std::vector<Entry> out;
  static const std::regex element(R"(<(container|item) ([^>]*)>(.*?)</(container|item)>)");
  // Matching is case-sensitive, so the attributes parentID and refID are not taken for the id.
  static const std::regex id(R"re(\bid="([^"]*)")re");
  static const std::regex title(R"(<dc:title>(.*?)</dc:title>)");
  static const std::regex res(R"(<res [^>]*>(.*?)</res>)");
  // The lazy body in the pattern ends an element at the first closing tag; a greedy one would
  // swallow all entries up to the last.
  for (auto it = std::sregex_iterator(didl.begin(), didl.end(), element); it != std::sregex_iterator(); ++it) {
    Entry e;
    const std::string attrs = (*it)[2], body = (*it)[3];
    std::smatch m;
    if (std::regex_search(attrs, m, id)) e.id = m[1];
    if (std::regex_search(body, m, title)) e.title = m[1];
    if (std::regex_search(body, m, res)) e.res = m[1];
    out.push_back(std::move(e));
  }
  return out;
}

// Sends a new Browse on each call and takes the first entry with the title. No match gives
// nullopt, which the wait for MiniDLNA's scan treats as "not there yet".
std::optional<Entry> child_titled(const std::string& url, std::string_view parent, std::string_view title) {
  for (auto& e : entries_of(browse(url, parent)))
    if (e.title == title) return e;
  return std::nullopt;
}

// What the timed runs need to know of one server. Ours is filled from database ids, MiniDLNA's by
// browsing down to the same album and file.
struct Target {
  std::string control;  // the ContentDirectory control URL
  std::string root = "0";
  std::string album;    // the 37-track album's id
  std::string stream;   // the 200 MB file's URL
};

// wrk's requests per second for Browse of `id`, `connections` clients.
double wrk_rate(const fs::path& work, const std::string& control, std::string_view id, int connections,
                bool close_each) {
  // Each call overwrites the script. The temporary stream closes at the end of its statement, so
  // the file is complete before wrk starts. The Lua long brackets [==[ ]==] take the body with its
  // quotes unescaped.
  const fs::path script = work / "browse.lua";
  std::ofstream(script) << "wrk.method = \"POST\"\n"
                        << "wrk.headers[\"Content-Type\"] = 'text/xml; charset=\"utf-8\"'\n"
                        << "wrk.headers[\"SOAPAction\"] = '" << browse_action << "'\n"
                        << (close_each ? "wrk.headers[\"Connection\"] = \"close\"\n" : "")
                        << "wrk.body = [==[" << browse_body(id) << "]==]\n";
  const std::string seconds = env_or("KAL_BENCH_SECONDS", "5");
  // One thread per connection, so each client has its own. The time limit leaves a minute beyond
  // the run's length for starting and finishing.
  const auto r = must_run({"/usr/bin/wrk", "-t", std::to_string(connections), "-c", std::to_string(connections),
                           "-d", seconds + "s", "-s", script.string(), control},
                          std::chrono::seconds(std::stoi(seconds) + 60));
  // Failed requests are reported but do not stop the run; the rate is still taken from the same
  // output.
  if (r.out.find("Non-2xx") != std::string::npos || r.out.find("Socket errors") != std::string::npos)
    std::fprintf(stderr, "wrk: %s\n", r.out.c_str());
  std::smatch m;
  static const std::regex rate(R"(Requests/sec:\s+([0-9.]+))");
  if (!std::regex_search(r.out, m, rate)) throw std::runtime_error("wrk printed no rate: " + r.out);
  return std::stod(m[1]);
}

// Takes the middle element after sorting, index 4 of nine. The list must not be empty, and an even
// count would give the upper of the two middle values.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The children's CPU seconds so far (user and system).
double children_cpu() {
  // RUSAGE_CHILDREN counts only children that have ended and been waited for. The still running
  // minidlnad is therefore left out, and the difference around one curl run is that curl's own
  // time.
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return seconds_of(u.ru_utime) + seconds_of(u.ru_stime);
}

// A share of 1 means the client kept one core busy the whole time, a hint that the client and not
// the server set the rate.
struct StreamRate {
  double mb_per_s = 0;
  double client_cpu = 0;  // the client's CPU time over the wall time
};

// One timed read; `cpu` and `wall` are in seconds and are summed by in_turn.
struct OneRead {
  double mb_per_s = 0, cpu = 0, wall = 0;
};

// curl reading `url` (with `range` when given) into /dev/null once.
OneRead curl_read(const std::string& url, const std::string& range, std::uint64_t expected) {
  // The body goes to /dev/null, so standard output holds only the byte count and the total time
  // from -w, which sscanf reads below.
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--max-time", "120", "-o", "/dev/null", "-w",
                                   "%{size_download} %{time_total}"};
  if (!range.empty()) argv.insert(argv.end(), {"-H", "Range: " + range});
  argv.push_back(url);
  const double cpu_before = children_cpu();
  const auto r = must_run(argv);
  unsigned long long size = 0;
  double seconds = 0;
  // A read counts only when its size is exactly the expected one. A server that ignored the range
  // and sent the whole file would end the run here instead of giving a false rate.
  if (std::sscanf(r.out.c_str(), "%llu %lf", &size, &seconds) != 2 || size != expected || seconds <= 0)
    throw std::runtime_error(fmt::format("curl {} read {}", url, r.out));
  // MB means 1,000,000 bytes: 100,000,000 bytes in 0.05 s are 2,000 MB/s. The wall time is curl's
  // own figure, without the time taken to start the process.
  return {static_cast<double>(size) / 1e6 / seconds, children_cpu() - cpu_before, seconds};
}

// A reader taking up to 4 MiB a call, from the request sent to the body's last byte.
OneRead block_read(const std::string& url, const std::string& range, std::uint64_t expected) {
  // Accepts only a numeric IPv4 address with an explicit port, so no name lookup can slip into the
  // timing.
  static const std::regex parts(R"(http://([0-9.]+):([0-9]+)(/.*))");
  std::smatch m;
  if (!std::regex_match(url, m, parts)) throw std::runtime_error("no plain address: " + url);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(m[2])));
  ::inet_pton(AF_INET, std::string(m[1]).c_str(), &addr.sin_addr);
  const std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: {}:{}\r\nConnection: close\r\n{}\r\n",
                                          std::string(m[3]), std::string(m[1]), std::string(m[2]),
                                          range.empty() ? "" : "Range: " + range + "\r\n");
  // Kept between calls and filled once, so that no timed read pays for allocating 4 MiB.
  static std::vector<char> buffer(4 << 20);
  // RUSAGE_THREAD counts this thread alone. Our own servers live in the same process, and
  // RUSAGE_SELF would add their work to the client's.
  rusage before{}, after{};
  ::getrusage(RUSAGE_THREAD, &before);
  // Opening the connection falls within the measured time, as the clock starts before socket and
  // connect.
  const auto start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("connect " + url);
  // The request is small and must go out in one call; a partial send is treated as a failure.
  // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
  // benchmark.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    throw std::runtime_error("send " + url);
  std::string head;
  std::uint64_t body = 0;
  bool in_body = false;
  while (true) {
    // The body's bytes dropped in the kernel, uncopied: the servers, not the client, set the pace.
    const ssize_t n = in_body ? ::recv(fd, nullptr, buffer.size(), MSG_TRUNC)
                              : ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // Ends the loop both when the server closes and on an error; the size check behind the loop
    // tells a full body from a broken one.
    if (n <= 0) break;
    if (in_body) {
      body += static_cast<std::uint64_t>(n);
    } else {
      // The header is gathered across reads and searched as a whole, so a blank line split between
      // two reads is still found.
      head.append(buffer.data(), static_cast<std::size_t>(n));
      if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
        // The last header read may already hold body bytes. With 1,000 bytes gathered and the
        // blank line at 300, 1000 - 300 - 4 leaves 696 of them, which must count or the total
        // would fall short.
        body = head.size() - end - 4;
        in_body = true;
      }
    }
    // Stops at the last expected byte, so a server slow to close its connection does not lengthen
    // the time.
    if (in_body && body >= expected) break;
  }
  ::close(fd);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::getrusage(RUSAGE_THREAD, &after);
  // "HTTP/1.1 20" covers both 200 for the whole file and 206 for a range. More bytes than expected
  // fail as well as fewer.
  if (body != expected || !head.starts_with("HTTP/1.1 20"))
    throw std::runtime_error(fmt::format("{} gave {} bytes after {}", url, body, head.substr(0, 40)));
  const double cpu = seconds_of(after.ru_utime) + seconds_of(after.ru_stime) - seconds_of(before.ru_utime) -
                     seconds_of(before.ru_stime);
  return {static_cast<double>(body) / 1e6 / seconds, cpu, seconds};
}

// Nine reads of each server by one client, in turn (a passing load falls on
// both): the median MB/s of each and the client's CPU share.
template <class Read>
std::pair<StreamRate, StreamRate> in_turn(Read read, const std::string& ours, const std::string& theirs,
                                          const std::string& range, std::uint64_t expected) {
  // Index 0 is ours and index 1 MiniDLNA, in all three arrays.
  std::vector<double> rates[2];
  double cpu[2] = {}, wall[2] = {};
  for (int i = 0; i < 9; ++i)
    for (int side = 0; side < 2; ++side) {
      const OneRead r = read(side == 0 ? ours : theirs, range, expected);
      rates[side].push_back(r.mb_per_s);
      cpu[side] += r.cpu;
      wall[side] += r.wall;
    }
  // The rate is a median, so one disturbed read hardly moves it. The CPU share is total CPU over
  // total wall time: 0.9 s over 1.8 s gives 0.5.
  return {{median(rates[0]), cpu[0] / wall[0]}, {median(rates[1]), cpu[1] / wall[1]}};
}

// Owns the minidlnad process and ends it on destruction. It must be passed by reference, since the
// destructor of a copy would end the same process.
struct Minidlna {
  pid_t pid = -1;
  std::uint16_t port = 0;
  ~Minidlna() {
    // A pid of -1 means it was never started; kill with -1 would signal every process this user
    // may reach.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      // Asks for the exit state up to 100 times, 50 ms apart, which gives the server about five
      // seconds to end by itself.
      for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // A process already reaped in the loop makes waitpid return -1, not 0, so SIGKILL goes only
      // to one that is still running. The last wait blocks, so no zombie stays behind.
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
  }
};

// Database and log go into new folders under `work`, so the scan starts from nothing. The port is
// stored in `peer`, where minidlna_target looks for it.
void start_minidlna(Minidlna& peer, const fs::path& work, const fs::path& library) {
  const fs::path dir = work / "minidlna";
  fs::create_directories(dir / "db");
  fs::create_directories(dir / "log");
  peer.port = free_port();
  const fs::path config = dir / "minidlna.conf";
  // The "A," limits the media folder to audio. As a temporary, the stream is closed before the
  // server starts and reads the file.
  std::ofstream(config) << "media_dir=A," << library.string() << "\n"
                        << "db_dir=" << (dir / "db").string() << "\n"
                        << "log_dir=" << (dir / "log").string() << "\n"
                        << "port=" << peer.port << "\n"
                        << "network_interface=lo\n"
                        << "friendly_name=bench\n"
                        << "inotify=no\n"
                        << "notify_interval=900\n";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order matters: descriptor 1 is opened on the log first, then 2 is made a copy of it. The
  // other way round, errors would still go to the benchmark's own output.
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // With -S minidlnad stays in the foreground, so this pid remains the server's own and the
  // destructor can signal it and wait for it.
  peer.pid = kal::bench::spawn_child({"/usr/sbin/minidlnad", "-S", "-f", config.string(), "-P",
                                      (dir / "minidlna.pid").string()},
                                     &actions);
  // Released before the check, so a failed start frees the actions too.
  posix_spawn_file_actions_destroy(&actions);
  if (peer.pid < 0) throw std::runtime_error("minidlnad could not be started");
}

// MiniDLNA's targets, once its scan holds the album whole.
Target minidlna_target(const Minidlna& peer) {
  const std::string base = fmt::format("http://127.0.0.1:{}", peer.port);
  // One deadline for both loops: time spent waiting for the first answer is taken from the time
  // left for the scan.
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  std::string control;
  while (Clock::now() < deadline) {
    // A refused connection is normal while the server starts, so the status is checked here and a
    // failure only leads to another try.
    auto r = kal::test::run_process({"/usr/bin/curl", "-sS", "--max-time", "5", base + "/rootDesc.xml"},
                                    {"PATH=/usr/bin:/bin"});
    std::smatch m;
    static const std::regex cd(
        R"(ContentDirectory:1</serviceType>.*?<controlURL>([^<]+)</controlURL>)");
    if (r.status == 0 && std::regex_search(r.out, m, cd)) {
      control = base + std::string(m[1]);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (control.empty()) throw std::runtime_error("minidlnad does not answer");
  // Walks down from the root by title, Music, Album, then the album, and Browse Folders, then
  // Stream. A level missing so far gives nullopt and skips the levels below until the next round.
  while (Clock::now() < deadline) {
    const auto music = child_titled(control, "0", "Music");
    const auto albums = music ? child_titled(control, music->id, "Album") : std::nullopt;
    const auto album = albums ? child_titled(control, albums->id, album_title) : std::nullopt;
    const auto folders = child_titled(control, "0", "Browse Folders");
    const auto big = folders ? child_titled(control, folders->id, "Stream") : std::nullopt;
    // The album can show up while the scan is still adding tracks, so its full count is needed.
    // Timing a shorter list would favour MiniDLNA.
    if (album && big && entries_of(browse(control, album->id)).size() == album_tracks) {
      const auto items = entries_of(browse(control, big->id));
      if (items.size() == 1 && !items[0].res.empty()) return {control, "0", album->id, items[0].res};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  throw std::runtime_error("minidlnad did not finish its scan");
}

// The statement goes in as given, without bound values; callers here build it from constants. A
// failed query throws with the statement in its message.
std::string one_text(const std::shared_ptr<kal::platform::db::Pool>& pool, const std::string& sql) {
  auto r = kal::platform::db::Query(sql).fetch_one<std::string>(*pool);
  if (!r) throw std::runtime_error(sql + ": " + r.error().text());
  return *r;
}

// `goal` is the least ratio of ours to the peer that counts as met, not a rate.
struct Row {
  std::string what, unit;
  double ours, peer, goal;
};

}  // namespace

int main() {
  // Comes before any server is started, since child processes such as minidlnad, curl and wrk
  // inherit the network they must share.
  const bool isolated = own_namespace();
  const fs::path cache = env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
  fs::create_directories(cache);
  const fs::path library = library_tree(cache);
  kal::bench::warm(library);
  kal::test::TempDir work;

  // Declared after `work` and so destroyed before it: minidlnad has ended by the time the
  // destructor of its folder runs.
  Minidlna peer;
  // Started before our own import so that its scan proceeds meanwhile; minidlna_target waits for
  // the rest.
  start_minidlna(peer, work.path(), library);

  const fs::path database = work.path() / "kalvestra.db";
  auto state = kal::state::AppState::open("sqlite:" + database.string() + "?mode=rwc");
  if (!state) throw std::runtime_error(state.error().text());
  const auto& pool = state->pool;
  // The import below writes into library 1, and our object ids contain "0/lib/1", so this row has
  // to exist under exactly that id.
  if (auto r = kal::platform::db::Query("INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Bench')")
                   .execute(*pool);
      !r)
    throw std::runtime_error(r.error().text());
  {
    const kal::helper::event::Emitter quiet = [](std::string_view, std::string) {};
    // The import takes this guard as an argument, so it must be held until the import returns; the
    // block then lets it go.
    auto guard = imp::try_start();
    if (!guard) throw std::runtime_error("import slot busy");
    auto rows = imp::save_dir_to_library(quiet, library.native(), pool, *guard, 1);
    if (!rows) throw std::runtime_error(rows.error());
  }
  if (auto r = kal::service::library::refresh_library_roots(*pool); !r) throw std::runtime_error(r.error().text());
  dlna::DlnaServer server(dlna::DlnaConfig{"Bench", "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", free_port(), "127.0.0.1"},
                          std::make_shared<dlna::SqliteLibraryProvider>(pool));
  if (auto r = server.start(); !r) throw std::runtime_error(r.error().display());
  // The same server keeping no answers: every Browse made afresh.
  dlna::DlnaConfig fresh_config{"Bench fresh", "5d1e2a3b-0c4f-4e6a-9b7d-8f0a1c2e3d4b", free_port(), "127.0.0.1"};
  // Both of our servers read the same database through the same pool, so this setting, the names
  // and the ports are all that differ between them.
  fresh_config.answer_cache_bytes = 0;
  dlna::DlnaServer fresh(fresh_config, std::make_shared<dlna::SqliteLibraryProvider>(pool));
  if (auto r = fresh.start(); !r) throw std::runtime_error(r.error().display());
  const std::string fresh_control = fmt::format("http://127.0.0.1:{}/control/ContentDirectory", fresh.port());
  const std::string base = fmt::format("http://127.0.0.1:{}", server.port());
  Target ours;
  ours.control = base + "/control/ContentDirectory";
  // Our object ids are built from the path and the database id, which spares the walk by title
  // that MiniDLNA needs.
  ours.album = "0/lib/1/albums/" + one_text(pool, fmt::format("SELECT id FROM library_albums WHERE title = '{}'",
                                                               album_title));
  ours.stream = base + "/media/" + one_text(pool, "SELECT t.id FROM library_tracks t JOIN library_files f ON "
                                                  "f.id = t.file_id WHERE f.filename = 'stream.wav'");
  // Makes sure the timed answer really is the full album. An empty or short listing would be
  // quicker to send and make the rate meaningless.
  if (entries_of(browse(ours.control, ours.album)).size() != album_tracks)
    throw std::runtime_error("our album does not list its 37 tracks");

  // Blocks until the scan is complete, so that minidlnad is not still scanning while requests are
  // timed.
  const Target theirs = minidlna_target(peer);

  std::printf("dlna_bench: %s, the tree of %s (%s), cores %s, load %s\n",
              isolated ? "a network namespace of its own" : "loopback", library.c_str(),
              env_or("KAL_BENCH_ALBUMS", "100").c_str(), allowed_cores().c_str(),
              kal::bench::load_average().c_str());
  // Shows the heading at once, before the long runs, even when the output is redirected.
  std::fflush(stdout);
  // KAL_BENCH_SERVE=<seconds>: both servers stay up that long for a look by
  // hand (curl, strace, perf), their addresses printed, and nothing is timed.
  if (const int hold = std::stoi(env_or("KAL_BENCH_SERVE", "0")); hold > 0) {
    std::printf("ours: %s (no answer kept: %s) album %s stream %s\ntheirs: %s album %s stream %s\n", ours.control.c_str(),
                fresh_control.c_str(), ours.album.c_str(), ours.stream.c_str(), theirs.control.c_str(), theirs.album.c_str(),
                theirs.stream.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(hold));
    // The servers are stopped before the pool is closed, because their provider reads through it.
    server.stop();
    fresh.stop();
    state->pool->close();
    return 0;
  }
  std::vector<Row> rows;
  const struct {
    const char* name;
    bool album;
  } objects[] = {{"root", false}, {"37-track album", true}};
  const struct {
    const char* name;
    int clients;
    bool close_each;
  } modes[] = {{"1 client, new connection each", 1, true},
               {"1 client, keep-alive", 1, false},
               {"8 clients, keep-alive", 8, false}};
  const std::string only = env_or("KAL_BENCH_ONLY", "");
  // Matches any part of a row's full name: "keep-alive" picks four Browse cases, two for the root
  // and two for the album.
  const auto wanted = [&](const std::string& what) { return what.find(only) != std::string::npos; };
  for (const auto& o : objects)
    for (const auto& m : modes) {
      if (!wanted(fmt::format("Browse {}, {}", o.name, m.name))) continue;
      // The three servers are measured one after another with the same object and mode, so they
      // never compete for the cores within a case.
      const double a = wrk_rate(work.path(), ours.control, o.album ? ours.album : ours.root, m.clients, m.close_each);
      const double b =
          wrk_rate(work.path(), theirs.control, o.album ? theirs.album : theirs.root, m.clients, m.close_each);
      const double c = wrk_rate(work.path(), fresh_control, o.album ? ours.album : ours.root, m.clients, m.close_each);
      rows.push_back({fmt::format("Browse {}, {}", o.name, m.name), "req/s", a, b, 2.0});
      // Compared with the same MiniDLNA figure and held to the same goal, which shows how much of
      // the ratio is due to kept answers.
      rows.push_back({"  the same, no answer kept", "req/s", c, b, 2.0});
      std::fflush(stdout);
    }
  // Both ends of an HTTP range are inclusive, hence the - 1: bytes 50,000,000 to 149,999,999 are
  // exactly 100,000,000.
  const std::string range = fmt::format("bytes=50000000-{}", 50'000'000 + range_bytes - 1);
  const auto size_of = [](const fs::path& p) { return static_cast<std::uint64_t>(fs::file_size(p)); };
  // The size on disk, as the file is somewhat larger than stream_bytes and both readers reject any
  // other count.
  const std::uint64_t whole = size_of(library / "Stream" / "stream.wav");
  const std::string ranged = "range of 100 MB";
  const struct {
    std::string name;
    std::string range;
    std::uint64_t bytes;
  } streams[] = {{"stream of 200 MB", "", whole}, {ranged, range, range_bytes}};
  std::vector<std::string> notes;
  for (const auto& st : streams) {
    if (!wanted(st.name)) continue;
    // The first of each pair is ours. Both readers get the same address, range and size, so their
    // rows differ only by the client.
    const auto [a, b] = in_turn(block_read, ours.stream, theirs.stream, st.range, st.bytes);
    rows.push_back({st.name + ", 4 MiB reads dropped", "MB/s", a.mb_per_s, b.mb_per_s, 1.0});
    const auto [c, d] = in_turn(curl_read, ours.stream, theirs.stream, st.range, st.bytes);
    rows.push_back({st.name + ", curl", "MB/s", c.mb_per_s, d.mb_per_s, 1.0});
    notes.push_back(fmt::format("{}: the client's CPU over its time, 4 MiB reads {:.0f} % / {:.0f} %, curl "
                                "{:.0f} % / {:.0f} % (ours / theirs)",
                                st.name, 100 * a.client_cpu, 100 * b.client_cpu, 100 * c.client_cpu,
                                100 * d.client_cpu));
  }

  std::printf("%-52s %12s %12s %7s %6s\n", "", "Kalvestra", "MiniDLNA", "ratio", "goal");
  // The ratio decides the last column: 3,000 against 1,000 req/s is 3.00x and meets a goal of
  // 2.0x, while 1,500 would not.
  for (const Row& r : rows)
    std::printf("%-52s %8.0f %-5s %8.0f %-5s %6.2fx %5.1fx %s\n", r.what.c_str(), r.ours, r.unit.c_str(), r.peer,
                r.unit.c_str(), r.ours / r.peer, r.goal, r.ours / r.peer >= r.goal ? "met" : "NOT MET");
  for (const auto& n : notes) std::printf("%s\n", n.c_str());
  server.stop();
  fresh.stop();
  state->pool->close();
  return 0;
}
