// The folder import of a tree of 10,000 tagged audio files (1,000 albums,
// FLAC and MP3, disc folders, a cover per album) beside MPD's database
// update of the same tree in the same run: the first import, an unchanged
// re-import, and a rescan after 1 % of the files were renamed and 1 %
// deleted. For each: files per second, peak memory, database size, cores
// busy (processor time over wall time), and for ours the longest hold of the
// write lock, the largest WAL a commit left, the bytes written to disk and
// the bytes the commits wrote to the WAL (also per MiB of the database).
// A second, realistic tree follows (several formats, 2-30 s tracks, covers
// in every album folder, embedded covers, odd names, a few large and a few
// broken files); KAL_BENCH_TREES picks "uniform", "realistic" or both
// (default).
//
// The tree is written once by import_tree.py into the cache folder
// (KAL_BENCH_CACHE, else bench-cache in the build folder) and reused; each
// run works on a hard-linked copy, so renames and deletes leave the cache
// intact. Each of our phases runs in a child process of its own, so its peak
// memory is its own. KAL_BENCH_ALBUMS changes the tree's size (10 tracks per
// album); KAL_BENCH_NO_MPD=1 skips the peer; KAL_BENCH_KEEP=1 keeps the work
// folder (database, copy of the tree, MPD's files).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include <iterator>
#include <sstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import_trees.hpp"
#include "platform/db/checkpointer.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/runtime/allocator.hpp"
#include "platform/sqlite/wal_write_buffer.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/rescan.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
using Clock = std::chrono::steady_clock;

using kal::bench::audio_files;
using kal::bench::env_or;
using kal::bench::load_average;
using kal::bench::warm;

constexpr std::int64_t library_id = 1;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long status_kib(const std::string& file, const char* field) {
  std::ifstream in(file);
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Resets the peak resident size of a process to its current size.
void reset_peak(const std::string& proc) { std::ofstream(proc + "/clear_refs") << "5"; }

std::int64_t bytes_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(n);
}

void require(const kal::test::ProcessResult& r, const std::string& what) {
  if (r.timed_out || r.status != 0)
    throw std::runtime_error(what + (r.timed_out ? " timed out" : " failed (" + std::to_string(r.status) + ")") +
                             ": " + r.err);
}

struct Figures {
  bool ok = false;
  double seconds = 0;
  std::uint64_t files = 0;  // files handled (listed)
  std::uint64_t rows = 0;   // rows answered
  long peak_kib = 0;
  std::int64_t db_bytes = 0;
  double longest_lock_ms = -1;
  double cpu_seconds = 0;         // user + system
  std::int64_t wal_peak_bytes = -1;  // the largest log a commit left
  std::int64_t written_bytes = -1;   // to the disk (/proc/self/io)
  std::int64_t log_written_bytes = -1;  // handed to the write-ahead log by the commits

  double rate() const { return seconds > 0 ? static_cast<double>(files) / seconds : 0; }
};

enum class Phase { First, Again, Rescan };

// One of our phases in a child process; the figures come back through a pipe.
double cpu_of_self() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// utime + stime of a process, in seconds.
double cpu_of(const std::string& proc) {
  std::ifstream in(proc + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::int64_t written_of(const std::string& proc) {
  std::ifstream in(proc + "/io");
  std::string key;
  std::int64_t value = 0;
  while (in >> key >> value)
    if (key == "write_bytes:") return value;
  return -1;
}

Figures run_ours(Phase phase, const fs::path& database, const fs::path& tree, std::uint64_t listed) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::close(fds[0]);
    Figures f;
    try {
      auto state = kal::state::AppState::open("sqlite:" + database.string() + "?mode=rwc");
      if (!state) throw std::runtime_error(state.error().text());
      if (phase == Phase::First) {
        auto r = kal::platform::db::Query("INSERT INTO library (id, profil_id, name) VALUES (?, 1, 'Bench')")
                     .bind(library_id)
                     .execute(*state->pool);
        if (!r) throw std::runtime_error(r.error().text());
      }
      const kal::helper::event::Emitter quiet = [](std::string_view, std::string) {};
      reset_peak("/proc/self");
      kal::platform::db::reset_longest_write_lock();
      const auto& checkpointer = state->pool->connect_options().checkpointer;
      if (checkpointer) checkpointer->reset_largest_log();
      const double cpu_start = cpu_of_self();
      const std::int64_t written_start = written_of("/proc/self");
      const auto log_start = kal::platform::sqlite::log_bytes_written();
      const auto start = Clock::now();
      kal::Result<std::vector<kal::mapper::library::TrackListView>> rows;
      if (phase == Phase::Rescan) {
        rows = imp::rescan_library(quiet, state->pool, library_id);
      } else {
        auto guard = imp::try_start();
        if (!guard) throw std::runtime_error("import slot busy");
        rows = imp::save_dir_to_library(quiet, tree.native(), state->pool, *guard, library_id);
      }
      f.seconds = seconds_since(start);
      f.cpu_seconds = cpu_of_self() - cpu_start;
      f.written_bytes = written_of("/proc/self") - written_start;
      f.log_written_bytes = static_cast<std::int64_t>(kal::platform::sqlite::log_bytes_written() - log_start);
      if (checkpointer) {
        const auto page = kal::platform::db::Query("PRAGMA page_size").fetch_one<std::int64_t>(*state->pool);
        if (page) f.wal_peak_bytes = 32 + checkpointer->largest_log() * (*page + 24);
      }
      if (!rows) throw std::runtime_error(rows.error());
      f.rows = rows->size();
      f.files = listed;
      f.peak_kib = status_kib("/proc/self/status", "VmHWM");
      f.longest_lock_ms = std::chrono::duration<double, std::milli>(kal::platform::db::longest_write_lock()).count();
      f.db_bytes = bytes_of(database) + bytes_of(database.string() + "-wal");
      f.ok = true;
      state->pool->close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "our phase failed: %s\n", e.what());
    }
    std::fflush(nullptr);
    [[maybe_unused]] auto w = ::write(fds[1], &f, sizeof f);
    ::_exit(f.ok ? 0 : 1);
  }
  ::close(fds[1]);
  Figures f;
  pollfd p{fds[0], POLLIN, 0};
  // Bounded: a phase that has not answered in 30 minutes is killed.
  if (::poll(&p, 1, 30 * 60 * 1000) == 1) {
    if (::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = Figures{};
  } else {
    ::kill(child, SIGKILL);
  }
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return f;
}

// MPD with a private configuration on a loopback port, in the foreground as
// our child; it dies with us.
class Mpd {
 public:
  Mpd(const fs::path& dir, const fs::path& music) : dir_(dir) {
    port_ = free_port();
    std::ofstream(dir / "mpd.conf") << "music_directory \"" << music.string() << "\"\n"
                                    << "playlist_directory \"" << (dir / "playlists").string() << "\"\n"
                                    << "db_file \"" << db().string() << "\"\n"
                                    << "log_file \"" << (dir / "mpd.log").string() << "\"\n"
                                    << "state_file \"" << (dir / "state").string() << "\"\n"
                                    << "bind_to_address \"127.0.0.1\"\n"
                                    << "port \"" << port_ << "\"\n"
                                    << "auto_update \"no\"\n"
                                    << "zeroconf_enabled \"no\"\n"
                                    << "audio_output {\n  type \"null\"\n  name \"null\"\n}\n";
    fs::create_directories(dir / "playlists");
  }
  ~Mpd() { stop(); }

  fs::path db() const { return dir_ / "mpd.db"; }
  pid_t pid() const { return pid_; }

  void start() {
    const std::string conf = (dir_ / "mpd.conf").string();
    const std::string out = (dir_ / "mpd.out").string();
    const auto env = kal::test::isolated_env(dir_);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(log, 1);
      ::dup2(log, 2);
      std::vector<char*> envp;
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>("/usr/bin/mpd"), const_cast<char*>("--no-daemon"),
                      const_cast<char*>(conf.c_str()), nullptr};
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    // Ready once it greets on its port: at most 20 s.
    for (int i = 0; i < 400; ++i) {
      if (greets()) return;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    throw std::runtime_error("mpd did not start; see " + out);
  }

  // SIGTERM, SIGKILL after 10 s.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // `mpc update --wait`, timed.
  Figures update(std::uint64_t files) {
    const std::string proc = "/proc/" + std::to_string(pid_);
    reset_peak(proc);
    const double cpu_start = cpu_of(proc);
    const std::int64_t written_start = written_of(proc);
    const auto start = Clock::now();
    const auto r = kal::test::run_process(
        {"/usr/bin/mpc", "-q", "-h", "127.0.0.1", "-p", std::to_string(port_), "update", "--wait"}, kal::test::isolated_env(dir_),
        std::chrono::minutes(30));
    Figures f;
    f.seconds = seconds_since(start);
    require(r, "mpc update");
    f.files = files;
    f.cpu_seconds = cpu_of(proc) - cpu_start;
    f.written_bytes = written_of(proc) - written_start;
    f.peak_kib = status_kib(proc + "/status", "VmHWM");
    f.db_bytes = bytes_of(db());
    f.ok = true;
    return f;
  }

 private:
  static int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(s);
      throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(a.sin_port);
  }

  bool greets() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      pollfd p{s, POLLIN, 0};
      char buf[64] = {};
      ok = ::poll(&p, 1, 2000) == 1 && ::read(s, buf, sizeof buf - 1) > 0 && std::strncmp(buf, "OK MPD", 6) == 0;
    }
    ::close(s);
    return ok;
  }

  fs::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A folder of ours under the cache, removed at the end.
struct WorkDir {
  fs::path path;
  explicit WorkDir(const fs::path& parent) {
    std::string t = (parent / "import-work-XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    path = t;
  }
  ~WorkDir() {
    if (env_or("KAL_BENCH_KEEP", "") == "1") {
      std::fprintf(stderr, "work folder kept: %s\n", path.c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

template <class T>
T median_of(std::vector<T> v, const std::function<double(const T&)>& key) {
  std::sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  return v[v.size() / 2];
}

Figures median_figures(const std::function<Figures()>& run, int runs) {
  std::vector<Figures> all;
  for (int i = 0; i < runs; ++i) all.push_back(run());
  for (const auto& f : all)
    if (!f.ok) return f;
  return median_of<Figures>(all, [](const Figures& f) { return f.seconds; });
}

void row(const char* who, const Figures& f, bool lock) {
  if (!f.ok) {
    std::printf("  %-6s failed\n", who);
    return;
  }
  std::printf("  %-6s %9.0f %9.2f %9.1f %9.2f %7.2f", who, f.rate(), f.seconds, f.peak_kib / 1024.0,
              f.db_bytes / 1048576.0, f.seconds > 0 ? f.cpu_seconds / f.seconds : 0);
  std::printf(" %9.1f", f.written_bytes >= 0 ? f.written_bytes / 1048576.0 : -1.0);
  if (lock)
    std::printf(" %9.1f %11.1f %9.1f", f.wal_peak_bytes >= 0 ? f.wal_peak_bytes / 1048576.0 : -1.0,
                f.longest_lock_ms, f.log_written_bytes >= 0 ? f.log_written_bytes / 1048576.0 : -1.0);
  std::printf("   (%llu rows)\n", static_cast<unsigned long long>(f.rows ? f.rows : f.files));
}

void section(const char* title, const Figures& ours, const std::optional<Figures>& mpd) {
  std::printf("%s\n", title);
  row("ours", ours, true);
  if (ours.ok && ours.db_bytes > 0 && ours.log_written_bytes > 0)
    std::printf("  ours   WAL written %.1f MiB: %.2f MiB per MiB of database, %.1f KiB per file\n",
                ours.log_written_bytes / 1048576.0, static_cast<double>(ours.log_written_bytes) / ours.db_bytes,
                ours.files ? ours.log_written_bytes / 1024.0 / static_cast<double>(ours.files) : 0.0);
  if (mpd) {
    row("MPD", *mpd, false);
    if (ours.ok && mpd->ok && mpd->rate() > 0) std::printf("  ratio  %9.2fx\n", ours.rate() / mpd->rate());
  }
}

}  // namespace

// One tree: our three phases and MPD's on a hard-linked copy of `kept`.
bool bench_tree(const char* kind, const fs::path& cache, const fs::path& kept, int albums, bool with_mpd) {
  WorkDir work(cache);
  const fs::path tree = work.path / "music";
  require(kal::test::run_process({"/bin/cp", "-al", kept.string(), tree.string()}, kal::test::isolated_env(work.path),
                                 std::chrono::minutes(5)),
          "cp -al");
  const auto files = audio_files(tree);
  warm(tree);
  ::setenv("HOME", work.path.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (work.path / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work.path / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (work.path / "cache").c_str(), 1);
  const fs::path database = work.path / "kalvestra.db";
  // KAL_BENCH_PAGE_SIZE=<bytes>: the database file is made beforehand with
  // that page size, which the program keeps as an existing file's.
  if (const char* page = std::getenv("KAL_BENCH_PAGE_SIZE"); page && *page)
    require(kal::test::run_process({"/usr/bin/sqlite3", database.string(),
                                    std::string("PRAGMA page_size = ") + page + "; CREATE TABLE t (x); DROP TABLE t;"},
                                   kal::test::isolated_env(work.path), std::chrono::minutes(1)),
            "sqlite3 page size");

  std::printf("\n%s tree: import of %zu files (%d albums); %s build; %u processors, load average %s\n", kind,
              files.size(), albums, KAL_BUILD_TYPE, std::thread::hardware_concurrency(), load_average().c_str());
  const Figures first = run_ours(Phase::First, database, tree, files.size());
  const Figures again =
      median_figures([&] { return run_ours(Phase::Again, database, tree, files.size()); }, 3);

  std::optional<Mpd> mpd;
  std::optional<Figures> mpd_first, mpd_again, mpd_rescan;
  const fs::path link = work.path / "mpd" / "music";
  if (with_mpd) {
    fs::create_directories(work.path / "mpd" / "empty");
    // A first start on an empty folder writes the database, so the timed
    // update below is the first full one rather than the start-up's own.
    fs::create_directory_symlink(work.path / "mpd" / "empty", link);
    mpd.emplace(work.path / "mpd", link);
    mpd->start();
    for (int i = 0; i < 200 && !fs::exists(mpd->db()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mpd->stop();
    if (!fs::exists(mpd->db())) throw std::runtime_error("mpd wrote no database");
    fs::remove(link);
    fs::create_directory_symlink(tree, link);
    mpd->start();
    mpd_first = mpd->update(files.size());
    mpd_again = median_figures([&] { return mpd->update(files.size()); }, 3);
  }

  const std::uint64_t remaining = kal::bench::rename_and_delete(files);
  const Figures rescan = run_ours(Phase::Rescan, database, tree, remaining);
  if (mpd) {
    mpd_rescan = mpd->update(remaining);
    mpd->stop();
  }

  std::printf("%-9s %9s %9s %9s %9s %7s %9s %9s %11s %9s\n", "", "files/s", "s", "peak MiB", "db MiB", "cores",
              "disk MiB", "WAL MiB", "lock max ms", "WAL wr MiB");
  section("first import", first, mpd_first);
  section("unchanged re-import (median of 3)", again, mpd_again);
  section("rescan after 1 % renamed, 1 % deleted", rescan, mpd_rescan);
  if (mpd_first) std::printf("(MPD's database is its gzip-compressed text file; its peak is the whole daemon's)\n");
  if (mpd_first && mpd_again && mpd_rescan && first.ok && again.ok && rescan.ok && mpd_first->ok &&
      mpd_again->ok && mpd_rescan->ok) {
    const bool first_met = first.rate() >= 2 * mpd_first->rate();
    const bool again_met = again.rate() >= mpd_again->rate();
    const bool rescan_met = rescan.rate() >= mpd_rescan->rate();
    std::printf("goal: first import at least twice MPD's rate: %s\n", first_met ? "met" : "not met");
    std::printf("goal: unchanged re-import at least as fast as MPD's: %s\n", again_met ? "met" : "not met");
    std::printf("goal: rescan at least as fast as MPD's: %s\n", rescan_met ? "met" : "not met");
    const bool log_met = first.log_written_bytes >= 0 && first.log_written_bytes <= 4 * first.db_bytes;
    std::printf("goal: first import's WAL writes at most 4 times the database's size: %s\n",
                log_met ? "met" : "not met");
  }
  return first.ok && again.ok && rescan.ok;
}

int main() {
  // The allocator as the program's main sets it, before any thread starts.
  kal::platform::runtime::tune_allocator();
  try {
    const int albums = std::stoi(env_or("KAL_BENCH_ALBUMS", "1000"));
    const std::string trees = env_or("KAL_BENCH_TREES", "uniform,realistic");
    const fs::path cache = env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
    bool with_mpd = env_or("KAL_BENCH_NO_MPD", "") != "1";
    if (with_mpd && (!fs::exists("/usr/bin/mpd") || !fs::exists("/usr/bin/mpc"))) {
      std::fprintf(stderr, "mpd or mpc missing (scripts/bench-deps.sh installs them): our figures only\n");
      with_mpd = false;
    }
    fs::create_directories(cache);
    bool ok = true;
    for (const char* kind : {"uniform", "realistic"}) {
      if (trees.find(kind) == std::string::npos) continue;
      const fs::path kept = kal::bench::import_tree(cache, kind, albums);
      ok = bench_tree(kind, cache, kept, albums, with_mpd) && ok;
    }
    std::printf("load average at the end %s\n", load_average().c_str());
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import_bench: %s\n", e.what());
    return 1;
  }
}
