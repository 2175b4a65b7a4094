// Remote tracks made playable, on loopback against the Subsonic front
// (tests/support/subsonic_front.py) over a real database file:
// - `prepare` in mode 1 (the first 256 KiB on disk) of a 20 s FLAC beside
//   `curl -r 0-262143` of the same stream address followed by `ffprobe` of
//   what it fetched; goal: within 1.2 × curl's time plus 20 ms;
// - a second `prepare` of the same track, from the stream cache; goal: under 5 ms;
// - the offline copy of a 200 MB track beside `curl -o` of the same address;
//   goal: within 10 % of curl's throughput.
// Each figure is the median of three runs, the peer's in the same run.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "core/podcast/download/registry.hpp"
#include "core/remote/remote.hpp"
#include "core/subsonic/stream.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/pool.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/offline_copies.hpp"
#include "service/external_server/track_service.hpp"
#include "support/process.hpp"
#include "support/subsonic_peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;
namespace stream = kal::core::subsonic::stream;
namespace track_service = kal::service::external_server::track_service;
namespace offline_service = kal::service::external_server::offline_service;
using kal::bench::Clock;
using kal::bench::median;

// Also the number of rows seeded below: t0 to t2 for `prepare` and b0 to b2 for the copies, so a
// run meets a track that no earlier run has fetched.
constexpr int runs = 3;
// Decimal bytes, so dividing by 1e6 gives exactly 200 MB. The copy step compares the byte count it
// gets back with this value.
constexpr std::uint64_t big_size = 200'000'000;

// Seconds of `body`, or a negative number when it failed.
double timed(const std::function<bool()>& body) {
  // `ms_since` gives milliseconds; the figures are kept in seconds from here on and turned back
  // into milliseconds only when printed.
  const auto start = Clock::now();
  return body() ? kal::bench::ms_since(start) / 1e3 : -1.0;
}

// Runs one outside program to its end and reports success as exit status 0. The child gets just
// the two environment variables listed, so the caller's own settings do not reach it, and it has
// ten minutes to finish.
bool tool(const std::vector<std::string>& argv) {
  const auto done =
      kal::test::run_process(argv, {"PATH=/usr/bin:/bin", "HOME=/tmp"}, std::chrono::minutes(10));
  if (done.status != 0) std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), done.err.c_str());
  return done.status == 0;
}

// Empties the two in-memory tables of streams, so the next `prepare` of a track has to find its
// file in the cache on disk instead of an entry left by the first one.
void reset_registry() {
  {
    // The inner block releases this mutex before the second one is taken; the two are not held
    // together, so no lock order arises between them.
    std::lock_guard lock(stream::RECENT().mutex);
    stream::RECENT().files.clear();
  }
  std::lock_guard lock(stream::PREPARED().mutex);
  stream::PREPARED().files.clear();
}

}  // namespace

int main() {
  // Line buffering lets each result appear as soon as it is printed, even when the output goes to
  // a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("load: %s, %u cores\n", kal::bench::load_average_line().c_str(), std::thread::hardware_concurrency());
  // Declared before the front and the pool, hence destroyed after them: the folder goes once its
  // users are gone.
  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const fs::path flac = dir.path() / "noise.flac", big = dir.path() / "big.bin";
  // Two mono noise sources with different seeds become the left and right channels. Noise hardly
  // compresses: 20 s at 44,100 Hz, two channels of 16 bits, is about 3.5 MB raw, so the FLAC stays
  // well above the 256 KiB that mode 1 waits for. The fixed seeds repeat the same signal.
  if (!tool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-filter_complex",
             "anoisesrc=r=44100:a=0.5:seed=1:d=20[l];anoisesrc=r=44100:a=0.5:seed=2:d=20[r];[l][r]amerge="
             "inputs=2",
             "-c:a", "flac", "-sample_fmt", "s16", flac.string()}))
    return 1;
  {
    std::mt19937_64 gen(7);
    // 131,072 words of 8 bytes make a block of 1 MiB.
    std::vector<std::uint64_t> mib(1 << 17);
    std::ofstream out(big, std::ios::binary);
    for (std::uint64_t written = 0; written < big_size; written += mib.size() * 8) {
      for (auto& w : mib) w = gen();
      // The last block is cut to what is left: 190 full blocks hold 199,229,440 bytes, so the
      // 191st writes 770,560 and the file ends at exactly `big_size`.
      out.write(reinterpret_cast<const char*>(mib.data()),
                static_cast<std::streamsize>(std::min<std::uint64_t>(mib.size() * 8, big_size - written)));
    }
  }

  const kal::test::SubsonicFront front(dir.path() / "front", "http://127.0.0.1:9", "me", "pw", "K");
  // The script names one file for the stream endpoint, whatever track is asked for. Calling this
  // again swaps the file behind an address that stays the same, which is why `url` can be built
  // once and used in both parts.
  const auto serve = [&](const fs::path& file) {
    front.script(R"({"stream": {"file": ")" + file.string() +
                 R"(", "headers": {"Content-Type": "audio/flac"}}})");
  };
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  kal::test::exec(*pool,
                  "INSERT INTO media_servers (id, profil_id, name, kind, url, username, api_key) VALUES "
                  "(1, 1, 'S', 'subsonic', '" +
                      front.base() +
                      "', 'me', 'K');"
                      "INSERT INTO library (id, profil_id, name, server_id) VALUES (3, 1, 'R', 1)");
  for (int r = 0; r < runs; ++r)
    kal::test::exec(*pool,
                    "INSERT INTO library_files (id, library_id, path, filename, extension) VALUES ('f" +
                        std::to_string(r) + "', 3, 'remote://1/_/t" + std::to_string(r) +
                        "', 't', 'flac');"
                        "INSERT INTO offline_tracks (path, server_id) VALUES ('remote://1/_/b" +
                        std::to_string(r) + "', 1)");
  auto backend = kal::repository::server::ServerRepository::server(*pool, 1);
  if (!backend) {
    std::fprintf(stderr, "account: %s\n", backend.error().c_str());
    return 1;
  }
  // Built from the account as stored, so curl asks with the same credentials. The address names t0
  // in each run; the front answers it with the scripted file.
  const std::string url = *backend->stream_url("t0", std::nullopt);

  // 1. Mode 1, then the cached play.
  serve(flac);
  std::vector<double> ours, peer, cached;
  for (int r = 0; r < runs; ++r) {
    const fs::path head = dir.path() / "head.flac";
    // The range includes both ends, so 0-262143 is 262,144 bytes, or 256 KiB. ffprobe runs only if
    // curl succeeded, and both count in the time.
    peer.push_back(timed([&] {
      return tool({"/usr/bin/curl", "-s", "-r", "0-262143", "-o", head.string(), url}) &&
             tool({"/usr/bin/ffprobe", "-v", "error", head.string()});
    }));
    const std::string path = "remote://1/_/t" + std::to_string(r);
    ours.push_back(timed([&] {
      auto prepared = track_service::prepare(*pool, path, 1);
      if (!prepared) std::fprintf(stderr, "prepare: %s\n", prepared.error().c_str());
      return prepared.has_value();
    }));
    // Mode 1 returns while the rest of the file may still be downloading. That download, found by
    // its cache path of account id and track id, is given up to five minutes, so that the cached
    // play does not compete with it.
    if (auto running = dl::get(stream::cache_root() / "1" / ("t" + std::to_string(r) + ".flac")))
      (void)running->wait_for(UINT64_MAX, std::chrono::minutes(5));
    // Has to come after the wait and before the cached timing, which would otherwise be answered
    // from memory.
    reset_registry();
    cached.push_back(timed([&] { return track_service::prepare(*pool, path, 1).has_value(); }));
  }
  // In seconds: a peer median of 50 ms gives 1.2 × 0.050 + 0.020 = 0.080, a goal of 80 ms.
  const double goal = 1.2 * median(peer) + 0.020;
  std::printf("%-34s ours %8.1f ms  curl+ffprobe %8.1f ms  (goal ≤ %.1f ms: %s)\n", "mode 1, first 256 KiB",
              median(ours) * 1e3, median(peer) * 1e3, goal * 1e3, median(ours) <= goal ? "met" : "NOT met");
  std::printf("%-34s ours %8.3f ms  (goal < 5 ms: %s)\n", "cached prepare", median(cached) * 1e3,
              median(cached) < 0.005 ? "met" : "NOT met");

  // 2. The offline copy of 200 MB, one track a run.
  serve(big);
  std::vector<double> copy, curl_copy;
  for (int r = 0; r < runs; ++r) {
    const fs::path target = dir.path() / "curl.bin";
    curl_copy.push_back(timed([&] { return tool({"/usr/bin/curl", "-s", "-o", target.string(), url}); }));
    // The next run's curl then creates a new file, and its 200 MB do not lie beside our copy.
    fs::remove(target);
    copy.push_back(timed([&] {
      auto copied = offline_service::fetch(*pool, "remote://1/_/b" + std::to_string(r));
      if (!copied) std::fprintf(stderr, "copy: %s\n", copied.error().c_str());
      // A copy that reports success with another size still counts as failed.
      return copied && copied->second == big_size;
    }));
  }
  const double mb = static_cast<double>(big_size) / 1e6;
  // Both sides move the same number of bytes, so the throughput ratio is the inverse of the time
  // ratio: 0.9 s for curl against 1.0 s for ours gives 0.90, just enough.
  const double ratio = median(curl_copy) / median(copy);
  std::printf("%-34s ours %8.1f MB/s  curl -o %8.1f MB/s  ratio %.2f  (goal 0.90: %s)\n",
              "offline copy, MB/s", mb / median(copy), mb / median(curl_copy), ratio,
              ratio >= 0.9 ? "met" : "NOT met");
  pool->close();
  return 0;
}
