// Progressive downloads beside curl and wget, on nginx over loopback:
// - one 512 MiB file downloaded by a download task (written to its file)
//   beside `curl -o /dev/null` and `wget -O /dev/null`; goal: 90 % of curl's
//   rate;
// - the finished file read through a GrowingFile in 64 KiB reads beside a
//   pread loop; goal: 90 %;
// - 1,000 small GETs from 8 threads through CLIENT beside
//   `curl --parallel --parallel-max 8 -K`; goal: 80 %;
// - under `limit_rate 1m`: the time to the first 256 KiB on disk and to the
//   first packet the demuxer reads from the growing file.
// Each figure is the median of three runs, the peers' in the same run.
//   download_bench                       the figures above
//   download_bench --url U --sha256 H    downloads U and checks its SHA-256
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/podcast/download/growing_file.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/ffmpeg/packet.hpp"
#include "platform/paths/paths.hpp"
#include "support/process.hpp"
#include "support/web_peers.hpp"

namespace {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The shift by 20 turns MiB into bytes: 512 MiB are 536,870,912. Keep it a whole number of MiB, as
// the generator writes `big_size >> 20` blocks of 1 MiB and the read loops fail unless they end
// exactly at this size.
constexpr std::uint64_t big_size = 512ull << 20;
constexpr int small_count = 1000;
// Used as curl's --parallel-max, as the number of our threads and as their stride, so both sides
// run with the same concurrency.
constexpr int threads = 8;
// An odd count gives the median a true middle value. At least one run is needed, as median()
// indexes its vector without an emptiness check.
constexpr int runs = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's run order stays. Three values give index 1, the middle one;
// an even count would give the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds of `body`, or a negative number when it failed.
double timed(const std::function<bool()>& body) {
  const auto start = Clock::now();
  // The condition is evaluated first, so the clock is read again only after the body has returned.
  return body() ? seconds_since(start) : -1.0;
}

// Runs a peer or helper program to its end, with ten minutes allowed and PATH and HOME passed as
// its environment. Any status but 0 prints the program's error text and gives false, which timed()
// turns into -1.
bool tool(const std::vector<std::string>& argv) {
  const auto done = kal::test::run_process(argv, {"PATH=/usr/bin:/bin", "HOME=/tmp"}, std::chrono::minutes(10));
  if (done.status != 0) std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), done.err.c_str());
  return done.status == 0;
}

// Downloads `url` to `target` through a download task; the outcome.
kal::Result<fs::path> download(const std::string& url, const fs::path& target) {
  // The promise turns the task's callback into a blocking call. The lambda holds a reference to
  // this local, which stays alive because get() waits until the callback has delivered the result;
  // the callback may set it once only.
  std::promise<kal::Result<fs::path>> ended;
  auto future = ended.get_future();
  dl::start(url, target, std::nullopt, [&](kal::Result<fs::path> r) { ended.set_value(std::move(r)); });
  return future.get();
}

std::string sha256_of(const fs::path& file) {
  const auto done = kal::test::run_process({"/usr/bin/sha256sum", file.string()}, {"PATH=/usr/bin:/bin"},
                                           std::chrono::minutes(10));
  // sha256sum prints the digest, a space and the file name, so the text before the first space is
  // the digest. Without output, find() gives npos and the result is empty.
  return done.out.substr(0, done.out.find(' '));
}

int check_url(const std::string& url, const std::string& sha256) {
  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  // Asked for after XDG_DATA_HOME has been set, so that the download goes below the temporary
  // directory and not into the user's own data.
  const fs::path target = kal::platform::paths::app_data_dir() / "bench" / "download";
  const auto start = Clock::now();
  auto got = download(url, target);
  if (!got) {
    std::printf("download failed: %s\n", got.error().c_str());
    return 1;
  }
  // Taken before the checksum, so that hashing the file doesn't count in the download rate.
  const double s = seconds_since(start);
  const std::string sum = sha256_of(target);
  std::printf("%.1f MB in %.2f s (%.1f MB/s), sha256 %s: %s\n", static_cast<double>(fs::file_size(target)) / 1e6, s,
              static_cast<double>(fs::file_size(target)) / 1e6 / s, sum.c_str(), sum == sha256 ? "as given" : "DIFFERENT");
  // The digests are compared as text, and sha256sum prints lower case: the same digest given in
  // upper case counts as different and ends with exit code 1.
  return sum == sha256 ? 0 : 1;
}

// Takes rates, not times, as a higher ratio is better: ours 950 beside a peer's 1000 gives 0.95,
// which meets a goal of 0.90. A peer of zero or less gives ratio 0 instead of a division by zero.
void line(const char* what, double ours, double peer, const char* peer_name, const char* unit, double goal) {
  const double ratio = peer > 0 ? ours / peer : 0;
  std::printf("%-34s ours %9.1f %s  %-6s %9.1f %s  ratio %.2f  (goal %.2f: %s)\n", what, ours, unit, peer_name, peer,
              unit, ratio, goal, ratio >= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each figure as soon as its line is complete, even when stdout is a pipe
  // or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 5 && std::string(argv[1]) == "--url" && std::string(argv[3]) == "--sha256") return check_url(argv[2], argv[4]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: download_bench [--url U --sha256 H]\n");
    return 2;
  }
  {
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    std::printf("load: %s, %u cores\n", text.c_str(), std::thread::hardware_concurrency());
  }

  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  // The downloads and curl's copy both go to this folder, so that they write to the same file
  // system.
  const fs::path root = dir.path() / "www", episodes = kal::platform::paths::app_data_dir() / "podcasts";
  fs::create_directories(root / "s");
  fs::create_directories(episodes);

  // 512 MiB of noise, and 1,000 small files.
  const fs::path big = root / "big.bin";
  {
    std::mt19937_64 gen(7);
    // 131,072 words of 8 bytes make 1 MiB, so the loop below writes 512 of them. The buffer is
    // refilled each time, and the fixed seed gives the same file on every run.
    std::vector<std::uint64_t> mib(1 << 17);
    std::ofstream out(big, std::ios::binary);
    for (std::uint64_t i = 0; i < big_size >> 20; ++i) {
      for (auto& w : mib) w = gen();
      out.write(reinterpret_cast<const char*>(mib.data()), static_cast<std::streamsize>(mib.size() * 8));
    }
  }
  // The size of 1024 bytes is checked again on each response in part 3; change both together. The
  // temporary stream closes its file at the end of the statement.
  for (int i = 0; i < small_count; ++i) std::ofstream(root / "s" / (std::to_string(i) + ".txt")) << std::string(1024, 'k');
  const fs::path flac = root / "noise.flac";
  // Two noise sources with different seeds become the left and right channels. 20 s of 16-bit
  // stereo at 44.1 kHz are 3.5 MB before coding, and noise hardly shrinks, so a limit of 1 MiB/s
  // stretches the transfer over seconds.
  if (!tool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-filter_complex",
             "anoisesrc=r=44100:a=0.5:seed=1:d=20[l];anoisesrc=r=44100:a=0.5:seed=2:d=20[r];[l][r]amerge=inputs=2",
             "-c:a", "flac", "-sample_fmt", "s16", flac.string()}))
    return 1;

  // The second location serves the same folder under /r1m/ with the rate limit, which leaves the
  // plain paths at full speed for parts 1 and 3.
  kal::test::Nginx nginx(dir.path(), root, "    location /r1m/ { alias " + root.string() + "/; limit_rate 1m; }\n");
  const std::string big_url = nginx.base() + "/big.bin";

  // 1. The whole file.
  std::vector<double> ours, curl, wget, curl_file;
  bool identical = true;
  // The peers and our download take turns within a round, so that a change in the machine's load
  // falls on all of them.
  for (int r = 0; r < runs; ++r) {
    curl.push_back(timed([&] { return tool({"/usr/bin/curl", "-s", "-o", "/dev/null", big_url}); }));
    const fs::path copy = episodes / "curl.bin";
    curl_file.push_back(timed([&] { return tool({"/usr/bin/curl", "-s", "-o", copy.string(), big_url}); }));
    fs::remove(copy);
    wget.push_back(timed([&] { return tool({"/usr/bin/wget", "-q", "-O", "/dev/null", big_url}); }));
    const fs::path target = episodes / "big.bin";
    ours.push_back(timed([&] {
      auto got = download(big_url, target);
      if (!got) std::fprintf(stderr, "download: %s\n", got.error().c_str());
      return got.has_value();
    }));
    // Compared outside the timed body, and in the first round only, before the target is removed.
    // cmp exits with 0 only when the files are equal.
    if (r == 0) identical = tool({"/usr/bin/cmp", "-s", big.string(), target.string()});
    fs::remove(target);
  }
  // Decimal megabytes, 536.9 here. Divided by a median time they give the rate: 0.5 s means 1073.7
  // MB/s.
  const double mb = static_cast<double>(big_size) / 1e6;
  std::printf("512 MiB from nginx (file written; the peers write to /dev/null), identical file: %s\n",
              identical ? "yes" : "NO");
  line("download, MB/s", mb / median(ours), mb / median(curl), "curl", "MB/s", 0.9);
  line("download, MB/s", mb / median(ours), mb / median(wget), "wget", "MB/s", 0.9);
  // The same write to a file of the same folder, for reference.
  std::printf("%-34s ours %9.1f MB/s  curl -o file %9.1f MB/s  ratio %.2f\n", "download to a file, MB/s",
              mb / median(ours), mb / median(curl_file), median(curl_file) / median(ours));

  // 2. The finished file through a GrowingFile, beside pread.
  {
    // No transfer runs here: the object is built by hand around the source file and marked as
    // complete, so the reader finds every byte already written and has nothing to wait for.
    auto finished = std::make_shared<dl::Download>(big, std::nullopt);
    finished->update([](dl::DownloadState& s) {
      s.written = big_size;
      s.total = big_size;
      s.done = true;
    });
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::vector<double> growing, plain;
    for (int r = 0; r <= runs; ++r) {  // the first run warms the page cache
      const int fd = ::open(big.c_str(), O_RDONLY | O_CLOEXEC);
      // Two descriptors on the same file: `fd` serves the pread loop and is closed below, while
      // this one is handed to the GrowingFile and not touched here again.
      dl::GrowingFile file(finished, ::open(big.c_str(), O_RDONLY | O_CLOEXEC));
      const double g = timed([&] {
        std::uint64_t at = 0;
        for (;;) {
          auto got = file.read_at(at, buffer.data(), buffer.size());
          if (!got) return false;
          // A read of 0 bytes is the end. It counts as success only at the full size, so a file
          // that ends early makes the run fail instead of looking fast.
          if (*got == 0) return at == big_size;
          at += *got;
        }
      });
      const double p = timed([&] {
        std::uint64_t at = 0;
        for (;;) {
          const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
          if (got < 0) return false;
          if (got == 0) return at == big_size;
          at += static_cast<std::uint64_t>(got);
        }
      });
      ::close(fd);
      // The loop makes four passes; dropping pass 0 leaves three figures for each median.
      if (r > 0) {
        growing.push_back(g);
        plain.push_back(p);
      }
    }
    line("finished file in 64 KiB reads", mb / median(growing), mb / median(plain), "pread", "MB/s", 0.9);
  }

  // 3. Small GETs.
  {
    const fs::path config = dir.path() / "curl.cfg";
    {
      // The inner block closes the stream, which flushes the file before curl reads it.
      std::ofstream out(config);
      for (int i = 0; i < small_count; ++i)
        out << "url = \"" << nginx.base() << "/s/" << i << ".txt\"\noutput = \"/dev/null\"\n";
    }
    std::vector<double> client, peer;
    for (int r = 0; r < runs; ++r) {
      peer.push_back(timed([&] {
        return tool({"/usr/bin/curl", "-s", "--parallel", "--parallel-max", std::to_string(threads), "-K",
                     config.string()});
      }));
      client.push_back(timed([&] {
        std::atomic<int> failed = 0;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
          pool.emplace_back([&, t] {
            // Each thread steps by 8 from its own number, so the ranges don't overlap and need no
            // shared counter: thread 3 fetches 3, 11, ... 995, and each thread makes 125 requests.
            for (int i = t; i < small_count; i += threads) {
              kal::platform::curl::Request request;
              request.url = nginx.base() + "/s/" + std::to_string(i) + ".txt";
              auto got = kal::platform::curl::CLIENT().send(request);
              // A missing response, another status or a wrong body length counts as a failure, and
              // a single one fails the whole run. The counter is atomic because all the threads
              // raise it.
              if (!got || got->status != 200 || got->body.size() != 1024) ++failed;
            }
          });
        // Joined within the timed body, so that the time covers the slowest thread and the
        // captured locals outlive all of them.
        for (auto& th : pool) th.join();
        return failed.load() == 0;
      }));
    }
    line("1,000 GETs from 8 threads, req/s", small_count / median(client), small_count / median(peer), "curl", "req/s",
         0.8);
  }

  // 4. The first bytes and the first packet under limit_rate 1m.
  {
    std::vector<double> first_block, first_packet;
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      // The empty callback is enough here: progress is followed through the returned object, first
      // up to one block and then up to the end.
      auto d = dl::start(nginx.base() + "/r1m/noise.flac", episodes / "noise.flac", std::nullopt, {});
      (void)d->wait_for(dl::block_size, 60s);
      first_block.push_back(seconds_since(start) * 1000);
      auto opened = dl::reader(d->target);
      // Opened while the transfer still runs. Both the result and the pointer in it are tested, as
      // either may be empty.
      if (opened && *opened) {
        auto input = kal::platform::ffmpeg::FormatInput::open(std::shared_ptr<kal::platform::ffmpeg::ByteSource>(std::move(*opened)), "flac");
        kal::platform::ffmpeg::Packet packet;
        // Counted from the same start as the first block, so this figure includes that wait. A
        // round without a packet adds nothing, and the printout shows -1 if no round had one.
        if (input && input->read_packet(packet)) first_packet.push_back(seconds_since(start) * 1000);
      }
      // The rest of the slow transfer isn't needed. The next round uses the same target, so this
      // one waits until the download is no longer registered under that path before going on.
      d->cancelled = true;
      (void)d->wait_for(std::numeric_limits<std::uint64_t>::max(), 60s);
      while (dl::get(d->target)) std::this_thread::sleep_for(10ms);
    }
    std::printf("limit_rate 1m, %.1f MB FLAC: first 256 KiB on disk %.0f ms, first packet %.0f ms (medians)\n",
                static_cast<double>(fs::file_size(flac)) / 1e6, median(first_block),
                first_packet.empty() ? -1.0 : median(first_packet));
  }
  return 0;
}
