// stream::prune over a stream cache of 20,000 sparse files holding 2.5 GiB
// (so about a fifth of them go), beside `find -printf '%T@ %s %p\n' | sort -n`
// over the same tree in the same run (the listing a shell script would
// start from); and the prune of the tree once within the limit (the walk
// alone). Each figure is the median of the rounds; the tree is planted
// again before each round, and the peer runs first in even rounds.
//   stream_prune_bench [--files N] [--rounds R] [--dir D]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/subsonic/stream.hpp"

namespace {

namespace fs = std::filesystem;
namespace stream = kal::core::subsonic::stream;
using Clock = std::chrono::steady_clock;

// The operand is widened before the shift, because 5 << 29 is 2,684,354,560, more than a 32-bit
// int can hold.
constexpr std::uint64_t total_bytes = std::uint64_t{5} << 29;  // 2.5 GiB
constexpr double goal_ms = 200.0;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Works on its own copy, so the caller's order is kept. With an even count it returns the upper of
// the two middle values: {1, 2, 3, 4} gives 3. An empty input gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Planted {
  fs::path path;
  std::uint64_t size;
  std::int64_t mtime;
};

// 20,000 files over 4 servers × 50 folders, sizes summing to 2.5 GiB, distinct times.
std::vector<Planted> layout(const fs::path& root, int files) {
  // A fixed seed gives the same sizes and times on each run. The weights are drawn before the
  // times from the same generator, so changing the order or number of draws changes the whole
  // layout.
  std::mt19937_64 gen(7);
  std::vector<double> weights(files);
  double sum = 0;
  // Each weight lies between 0.5 and 1.499, so the largest file is at most about three times the
  // smallest, apart from the last one, which takes the remainder.
  for (double& w : weights) sum += (w = 0.5 + static_cast<double>(gen() % 1000) / 1000.0);
  std::vector<Planted> out;
  std::uint64_t given = 0;
  for (int i = 0; i < files; ++i) {
    // Each share is cut down to whole bytes, which leaves the sum a little short; the last file
    // takes what is left, so the sizes add up to total_bytes exactly.
    std::uint64_t size = i + 1 == files ? total_bytes - given
                                        : static_cast<std::uint64_t>(weights[i] / sum * static_cast<double>(total_bytes));
    given += size;
    // Server folders run from 1 to 4 and the folders below them from 0 to 49. File 207 goes to
    // 4/1: 207 % 4 is 3, plus 1, and 207 / 4 is 51, which wraps to 1.
    const fs::path folder = root / std::to_string(1 + i % 4) / std::to_string(i / 4 % 50);
    out.push_back({folder / ("song-" + std::to_string(i) + ".flac"), size,
                   1'700'000'000 + static_cast<std::int64_t>(gen() % 10'000'000)});
  }
  return out;
}

// Gives each file its length with ftruncate and writes no data, so the tree takes almost no disk
// space on a file system with sparse files. Returns false at the first file that can't be opened
// or sized.
bool plant(const std::vector<Planted>& files) {
  for (const Planted& f : files) {
    fs::create_directories(f.path.parent_path());
    const int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(f.size)) != 0) return false;
    // Access and modification time get the same value. They are set after ftruncate, which would
    // otherwise leave the current time as the modification time.
    const timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
    ::futimens(fd, times);
    ::close(fd);
  }
  return true;
}

// find | sort -n over `root`, sort's output to /dev/null; milliseconds, or -1.
double peer(const fs::path& root) {
  int pipe_fds[2];
  // Both ends close by themselves at exec; the copies that dup2 makes on descriptors 0 and 1 don't
  // carry that flag, so each child keeps just the end it uses.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const auto start = Clock::now();
  const pid_t find = ::fork();
  if (find == 0) {
    ::dup2(pipe_fds[1], 1);
    // The doubled backslash hands find the two characters \n, which its -printf turns into a
    // newline itself.
    const char* argv[] = {"/usr/bin/find", root.c_str(), "-printf", "%T@ %s %p\\n", nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  const pid_t sort = ::fork();
  if (sort == 0) {
    ::dup2(pipe_fds[0], 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const char* argv[] = {"/usr/bin/sort", "-n", nullptr};
    // The C locale makes sort compare plain bytes, so the user's locale doesn't affect its speed.
    const char* env[] = {"LC_ALL=C", nullptr};
    ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(env));
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  // The parent has just closed its own copies of the pipe. sort sees the end of its input only
  // once no write end is open, so waiting with one still open here would hang.
  int a = 0, b = 0;
  ::waitpid(find, &a, 0);
  ::waitpid(sort, &b, 0);
  const double ms = ms_since(start);
  // If either tool fails, even through the exit code 127 of a failed exec, the time is worthless
  // and -1 is returned instead.
  return WIFEXITED(a) && WEXITSTATUS(a) == 0 && WIFEXITED(b) && WEXITSTATUS(b) == 0 ? ms : -1;
}

// Adds up file lengths, not allocated blocks, so a sparse file counts with its full size.
std::uint64_t cache_size(const fs::path& root, std::size_t* count) {
  std::uint64_t sum = 0;
  *count = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      sum += e.file_size();
      ++*count;
    }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 20'000, rounds = 5;
  fs::path dir;
  // Arguments are read in pairs of flag and value. Unknown flags are passed over, and so is a last
  // flag without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--files") files = std::atoi(argv[i + 1]);
    if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (flag == "--dir") dir = argv[i + 1];
  }
  if (files < 10 || rounds < 1) {
    std::fprintf(stderr, "stream_prune_bench [--files N≥10] [--rounds R≥1] [--dir D]\n");
    return 2;
  }
  bool made = false;
  if (dir.empty()) {
    // mkdtemp writes the chosen name over the six X characters, which is why it gets the string's
    // own writable buffer.
    std::string pattern = (fs::temp_directory_path() / "stream-prune-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    dir = pattern;
    made = true;
  }
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // Asked for only after XDG_DATA_HOME has been pointed into dir. The order matters, because each
  // round deletes everything under this root.
  const fs::path root = stream::cache_root();
  const auto planted = layout(root, files);

  std::vector<double> theirs, ours, walk_only;
  std::size_t left_files = 0;
  std::uint64_t left_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(root);
    if (!plant(planted)) {
      std::fprintf(stderr, "cannot plant the cache under %s\n", root.c_str());
      return 1;
    }
    (void)peer(root);  // warms the directory cache for both
    double them = 0;
    // Exactly one of the two peer calls runs in a round, so the single check further down covers
    // both.
    if (r % 2 == 0) them = peer(root);
    auto start = Clock::now();
    stream::prune();
    ours.push_back(ms_since(start));
    if (r % 2 == 1) them = peer(root);
    if (them < 0) {
      std::fprintf(stderr, "find | sort failed\n");
      return 1;
    }
    theirs.push_back(them);
    start = Clock::now();
    stream::prune();
    walk_only.push_back(ms_since(start));
    left_bytes = cache_size(root, &left_files);
  }
  std::printf("stream cache: %d sparse files, %.2f GiB, %d rounds (median ms)\n", files,
              static_cast<double>(total_bytes) / (1 << 30), rounds);
  std::printf("after the prune: %zu files, %llu bytes (limit %llu)\n", left_files,
              static_cast<unsigned long long>(left_bytes), static_cast<unsigned long long>(stream::cache_limit));
  std::printf("%-34s %9s %9s %8s\n", "", "find|sort", "prune", "ratio");
  const double t = median(theirs), o = median(ours), w = median(walk_only);
  std::printf("%-34s %9.2f %9.2f %7.2fx  goal %3.0f ms %s\n", "prune (deletes to the limit)", t, o, o / t, goal_ms,
              o < goal_ms ? "met" : "MISSED");
  std::printf("%-34s %9.2f %9.2f %7.2fx  goal %3.0f ms %s\n", "prune (already within the limit)", t, w, w / t,
              goal_ms, w < goal_ms ? "met" : "MISSED");
  std::ifstream load("/proc/loadavg");
  std::string line;
  std::getline(load, line);
  std::printf("load average: %s\n", line.c_str());
  // Only a directory created by this run is removed; one passed with --dir stays.
  if (made) fs::remove_all(dir);
  // The exit code depends on the cache size after the last round, not on the timings: a missed
  // goal is printed but still exits with 0.
  return left_bytes <= stream::cache_limit ? 0 : 1;
}
