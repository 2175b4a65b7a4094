// The renderers' media server beside the DLNA server's /media in the same
// run, on the same 1 GiB file: curl reading it whole into /dev/null (median
// of KAL_BENCH_RUNS, default 5, in MB/s), then wrk asking for random 1 MiB
// ranges with 1 and 4 connections (requests per second). Both servers use
// the program's HTTP layer and file responder; the figures tell whether the
// token table and the extra headers cost anything. nginx serving the same
// folder stands beside them as an outside reference.
//
// The file is written once into the cache folder (KAL_BENCH_CACHE, else
// bench-cache in the build folder) and read once so the page cache is warm.
// All run in a network namespace of this process's own (only its loopback)
// when the system lets us make one, else on 127.0.0.1. KAL_BENCH_SECONDS
// sets each wrk run's length (default 5).
#include <fcntl.h>
#include <fmt/core.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "core/network_player/media/media.hpp"
#include "import_trees.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/shell/asset_scope.hpp"
#include "repository/library/track_seed.hpp"
#include "support/process.hpp"
#include "support/web_peers.hpp"

namespace {

namespace fs = std::filesystem;
namespace dlna = kal::core::dlna_server;
namespace media = kal::core::network_player::media;
using kal::bench::env_or;

constexpr std::uint64_t file_bytes = 1ull << 30;
constexpr std::uint64_t range_bytes = 1ull << 20;

kal::test::ProcessResult must_run(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout = std::chrono::minutes(5)) {
  auto r = kal::test::run_process(argv, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C"}, timeout);
  if (r.status != 0)
    throw std::runtime_error(fmt::format("{} failed ({}): {}", argv[0], r.status, r.err.substr(0, 400)));
  return r;
}

bool own_namespace() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  auto r = kal::test::run_process({"/usr/sbin/ip", "link", "set", "lo", "up"}, {"PATH=/usr/bin:/bin"});
  if (r.status != 0)
    r = kal::test::run_process({"/sbin/ip", "link", "set", "lo", "up"}, {"PATH=/usr/bin:/bin"});
  return r.status == 0;
}

// 1 GiB of bytes that do not repeat within a range, written once.
fs::path big_file(const fs::path& cache) {
  const fs::path dir = cache / "renderer-media";
  const fs::path file = dir / "big.flac";
  if (fs::exists(file) && fs::file_size(file) == file_bytes) return file;
  fs::create_directories(dir);
  const fs::path part = dir / "big.flac.part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t written = 0; written < file_bytes; written += block.size()) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(block.data() + i, &x, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) throw std::runtime_error("could not write " + part.string());
  }
  fs::rename(part, file);
  return file;
}

// The median MB/s of curl reading `url` whole `runs` times.
double whole_rate(const std::string& url, int runs) {
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    const auto r = must_run({"/usr/bin/curl", "-sS", "--max-time", "300", "-o", "/dev/null", "-w",
                             "%{http_code} %{size_download} %{time_total}", url});
    int code = 0;
    unsigned long long size = 0;
    double seconds = 0;
    if (std::sscanf(r.out.c_str(), "%d %llu %lf", &code, &size, &seconds) != 3 || code != 200 ||
        size != file_bytes || seconds <= 0)
      throw std::runtime_error(fmt::format("curl {} read {}", url, r.out));
    rates.push_back(static_cast<double>(size) / 1e6 / seconds);
  }
  std::ranges::sort(rates);
  return rates[rates.size() / 2];
}

// wrk's requests per second for random 1 MiB ranges of `url`.
double range_rate(const fs::path& work, const std::string& url, int connections) {
  const fs::path script = work / "ranges.lua";
  std::ofstream(script) << "math.randomseed(" << connections << ")\n"
                        << "local blocks = " << file_bytes / range_bytes << "\n"
                        << "local size = " << range_bytes << "\n"
                        << "request = function()\n"
                        << "  local first = math.random(0, blocks - 1) * size + math.random(0, 4095)\n"
                        << "  if first + size > blocks * size then first = (blocks - 1) * size end\n"
                        << "  return wrk.format(nil, nil, {[\"Range\"] = \"bytes=\" .. first .. \"-\" .. "
                           "(first + size - 1)})\n"
                        << "end\n";
  const std::string seconds = env_or("KAL_BENCH_SECONDS", "5");
  const auto r = must_run({"/usr/bin/wrk", "-t", std::to_string(std::min(connections, 2)), "-c",
                           std::to_string(connections), "-d", seconds + "s", "-s", script.string(), url},
                          std::chrono::seconds(std::stoi(seconds) + 60));
  if (r.out.find("Non-2xx") != std::string::npos || r.out.find("Socket errors") != std::string::npos)
    throw std::runtime_error("wrk: " + r.out);
  std::smatch m;
  static const std::regex rate(R"(Requests/sec:\s+([0-9.]+))");
  if (!std::regex_search(r.out, m, rate)) throw std::runtime_error("wrk printed no rate: " + r.out);
  return std::stod(m[1]);
}

struct Row {
  std::string what, unit;
  double ours, dlna, nginx;
};

}  // namespace

int main() {
  const bool isolated = own_namespace();
  const fs::path cache = env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
  const fs::path file = fs::canonical(big_file(cache));
  kal::bench::warm(file.parent_path());
  kal::test::TempDir work;

  // The DLNA server with a one-track library over the same file.
  const std::string roots[] = {file.parent_path().string()};
  kal::platform::shell::set_library_roots(roots);
  auto pool = kal::test::open_program_database(work.path() / "kalvestra.db");
  kal::test::TrackSeeder seed(*pool);
  const auto library = seed.library("Bench");
  const std::string track = seed.track(library, {.path = file.string()}).id;
  dlna::DlnaServer dlna_server(
      dlna::DlnaConfig{"Bench", "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", 0, "127.0.0.1"},
      std::make_shared<dlna::SqliteLibraryProvider>(pool));
  if (auto r = dlna_server.start(); !r) throw std::runtime_error(r.error().display());
  const std::string theirs = fmt::format("http://127.0.0.1:{}/media/{}", dlna_server.port(), track);

  auto published = media::publish(file.string(), std::nullopt, 0x7f000001);
  if (!published) throw std::runtime_error(published.error());
  const std::string ours = published->url;

  kal::test::Nginx nginx(work.path() / "nginx", file.parent_path());
  const std::string outside = nginx.base() + "/" + file.filename().string();

  const int runs = std::stoi(env_or("KAL_BENCH_RUNS", "5"));
  std::printf("renderer_media_bench: %s, %s (1 GiB), load %s\n",
              isolated ? "a network namespace of its own" : "loopback", file.c_str(),
              kal::bench::load_average().c_str());
  std::fflush(stdout);
  std::vector<Row> rows;
  // Interleaved: one whole read of each, then the next.
  std::vector<double> a, b, c;
  for (int i = 0; i < runs; ++i) {
    a.push_back(whole_rate(ours, 1));
    b.push_back(whole_rate(theirs, 1));
    c.push_back(whole_rate(outside, 1));
  }
  const auto median = [](std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
  };
  rows.push_back({"1 GiB whole by curl", "MB/s", median(a), median(b), median(c)});
  for (const int connections : {1, 4}) {
    const double x = range_rate(work.path(), ours, connections);
    const double y = range_rate(work.path(), theirs, connections);
    const double z = range_rate(work.path(), outside, connections);
    rows.push_back(
        {fmt::format("random 1 MiB ranges, wrk {} connection{}", connections, connections > 1 ? "s" : ""),
         "req/s", x, y, z});
  }
  std::printf("%-42s %14s %14s %14s %9s %9s\n", "", "renderers'", "DLNA /media", "nginx", "vs DLNA",
              "vs nginx");
  for (const Row& r : rows)
    std::printf("%-42s %8.0f %-5s %8.0f %-5s %8.0f %-5s %8.2fx %8.2fx\n", r.what.c_str(), r.ours,
                r.unit.c_str(), r.dlna, r.unit.c_str(), r.nginx, r.unit.c_str(), r.ours / r.dlna,
                r.ours / r.nginx);
  dlna_server.stop();
  pool->close();
  return 0;
}
