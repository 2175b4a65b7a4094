// The DLNA client's walk of a media server's music container, beside a GUPnP
// walk of the same container in the same run (bench/gupnp_walk.py: Browse
// BrowseDirectChildren depth first in pages of 200, every page parsed by
// GUPnP-AV and every item read, each song once).
//
// The server: minidlna over 20,000 files, 200 two-second FLACs with distinct
// tags (sox, then mutagen) each hard-linked into 100 of 1,000 album folders,
// written once into the cache folder (KAL_BENCH_CACHE, else bench-cache in
// the build folder). It runs in the second namespace of a network namespace
// pair (port 8210, a fixed uuid, inotify off; both walkers in the first), or
// on loopback on a private port when namespaces are refused; the walks start
// once its scan holds every file. Figures: each walk's wall time (best of
// KAL_BENCH_ROUNDS alternated rounds, default 3, each round shown) and the
// peak of its resident set over the walk. Goal: ours no slower than GUPnP's.
//   remote_walk_bench [--location URL [--folder ID]]
// walks a server of one's own instead (KAL_BENCH_LOCATION and
// KAL_BENCH_FOLDER say the same): its description URL, its container "0"
// unless told.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/server.hpp"
#include "import_trees.hpp"
#include "peer_runs.hpp"
#include "support/mutagen.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace {

namespace fs = std::filesystem;
namespace client = kal::core::dlna_client::client;
namespace catalog = kal::core::dlna_client::catalog;
using kal::bench::Clock;
using kal::bench::env_or;
using kal::bench::ms_since;
using kal::bench::must_run;

constexpr int distinct_files = 200;
constexpr int album_folders = 1000;
constexpr int album_tracks = 20;  // distinct_files * 100 / album_folders
constexpr int tree_files = album_folders * album_tracks;
constexpr std::uint16_t minidlna_port = 8210;
constexpr const char* minidlna_uuid = "4d696e69-444c-164e-9d41-0000000082a1";
constexpr const char* music_container = "1";
constexpr const char* all_music_container = "1$4";
constexpr double goal_ratio = 1.0;
const std::string walk_script = KAL_SOURCE_DIR "/bench/gupnp_walk.py";
const char* const genres[] = {"Rock", "Jazz", "Folk", "Électro", "Baroque"};

// The 200 tagged FLACs and their 20,000 links: `root`/music, written once.
fs::path walk_tree(const fs::path& cache) {
  const fs::path root = cache / "remote-walk-tree";
  const fs::path music = root / "music";
  if (fs::exists(root / ".complete")) return music;
  const auto start = Clock::now();
  fs::remove_all(root);
  const fs::path sources = root / "sources";
  fs::create_directories(sources);
  nlohmann::json jobs = nlohmann::json::array();
  for (int i = 0; i < distinct_files; ++i) {
    const fs::path file = sources / fmt::format("{:03}.flac", i);
    must_run({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", file.string(), "synth", "2", "sine",
              std::to_string(200 + 5 * i)});
    const std::pair<const char*, std::string> tags[] = {
        {"TITLE", fmt::format("Chanson {} — été", i)},
        {"ARTIST", fmt::format("Ärtiste {}", i / 40)},
        {"ALBUM", fmt::format("Album numéro {}", i / album_tracks)},
        {"ALBUMARTIST", fmt::format("Ärtiste {}", i / 40)},
        {"GENRE", genres[i % 5]},
        {"DATE", std::to_string(1970 + i % 50)},
        {"TRACKNUMBER", std::to_string(1 + i % album_tracks)}};
    nlohmann::json fields = nlohmann::json::array();
    for (const auto& [name, value] : tags) fields.push_back(nlohmann::json::array({name, value}));
    jobs.push_back({"vorbis", file.string(), {{"fields", fields}}});
  }
  const fs::path job_file = root / "tags.json";
  std::ofstream(job_file) << jobs.dump();
  if (const auto error = kal::test::mutagen_tag("bulk", job_file, ""); !error.empty())
    throw std::runtime_error(error);
  // Album folder f holds the 20 files of group f % 10; each file is in 100 folders.
  for (int f = 0; f < album_folders; ++f) {
    const fs::path folder = music / fmt::format("Ärtiste {:03}", f / 10) / fmt::format("{} - Album {:04}", 1970 + f % 50, f);
    fs::create_directories(folder);
    for (int t = 0; t < album_tracks; ++t) {
      const int i = (f % (distinct_files / album_tracks)) * album_tracks + t;
      fs::create_hard_link(sources / fmt::format("{:03}.flac", i), folder / fmt::format("{:02} Chanson {}.flac", t + 1, i));
    }
  }
  std::ofstream(root / ".complete") << "done\n";
  std::fprintf(stderr, "walk tree of %d files written in %.1f s\n", tree_files,
               std::chrono::duration<double>(Clock::now() - start).count());
  return music;
}

// minidlna over `music`, in the second namespace when there is one.
kal::test::Service start_minidlna(const kal::test::NetnsPair* net, const fs::path& work, const fs::path& music,
                                  std::uint16_t port) {
  fs::create_directories(work / "db");
  fs::create_directories(work / "log");
  const fs::path conf = work / "minidlna.conf";
  std::ofstream(conf) << fmt::format(
      "port={}\nnetwork_interface={}\nmedia_dir=A,{}\ndb_dir={}\nlog_dir={}\nuuid={}\n"
      "friendly_name=bench-minidlna\ninotify=no\nnotify_interval=60\n",
      port, net ? "kt1" : "lo", music.string(), (work / "db").string(), (work / "log").string(), minidlna_uuid);
  std::vector<std::string> argv = {"/usr/sbin/minidlnad", "-f", conf.string(), "-P", (work / "minidlna.pid").string(),
                                   "-S", "-R"};
  if (net) argv = net->in_second(argv);
  return kal::test::Service(argv, {"PATH=/usr/bin:/bin"}, work / "minidlna.out");
}

// Waits (bounded) until minidlna's "All Music" holds every file and its log
// tells the scan is over.
void wait_for_scan(const client::Server& server, const fs::path& work) {
  const auto deadline = Clock::now() + std::chrono::minutes(15);
  std::uint32_t total = 0;
  while (Clock::now() < deadline) {
    if (auto page = server.browse(all_music_container, true, 0, 1)) total = page->total;
    if (total >= tree_files &&
        kal::test::read_file(work / "log" / "minidlna.log").find("finished") != std::string::npos)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  throw std::runtime_error(fmt::format("minidlna scanned {} of {} files in 15 minutes: {}", total, tree_files,
                                       kal::test::read_file(work / "minidlna.out")));
}

struct Side {
  bool ok = false;
  std::string error;
  double ms = 0, cpu_ms = 0;
  long peak_kib = 0;
  std::size_t songs = 0, containers = 0;
};

Side walk_ours(const client::Server& server, const std::string& folder) {
  Side side;
  kal::bench::reset_peak();
  const long before = kal::bench::status_kib("VmRSS");
  const double cpu = kal::bench::process_cpu_ms();
  const auto start = Clock::now();
  auto songs = catalog::all_songs(server, folder, [&](std::size_t) { ++side.containers; });
  side.ms = ms_since(start);
  side.cpu_ms = kal::bench::process_cpu_ms() - cpu;
  side.peak_kib = kal::bench::status_kib("VmHWM") - before;
  if (!songs) {
    side.error = songs.error();
    return side;
  }
  side.ok = true;
  side.songs = songs->size();
  return side;
}

Side walk_gupnp(const std::string& location, const std::string& folder, const fs::path& work) {
  Side side;
  const auto r = kal::test::run_process({"/usr/bin/python3", walk_script, location, folder},
                                        {"PATH=/usr/bin:/bin", "HOME=" + work.string(), "LANG=C.UTF-8"},
                                        std::chrono::minutes(12));
  if (r.status != 0) {
    side.error = r.timed_out ? "timed out" : r.err.substr(0, 400);
    return side;
  }
  try {
    const auto out = nlohmann::json::parse(r.out);
    side.ms = out.at("walk_ms").get<double>();
    side.peak_kib = out.at("peak_kib").get<long>();
    side.songs = out.at("songs").get<std::size_t>();
    side.containers = out.at("containers").get<std::size_t>();
    side.cpu_ms = out.at("cpu_ms").get<double>();
    side.ok = true;
  } catch (const std::exception& e) {
    side.error = std::string("unreadable answer: ") + e.what() + ": " + r.out.substr(0, 200);
  }
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string location = env_or("KAL_BENCH_LOCATION", ""), folder = env_or("KAL_BENCH_FOLDER", "");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--location") location = argv[i + 1];
    else if (flag == "--folder") folder = argv[i + 1];
  }
  const int rounds = std::max(1, std::stoi(env_or("KAL_BENCH_ROUNDS", "3")));
  try {
    kal::test::TempDir work;
    // Entered before any thread starts, so that the program's HTTP client lives there too.
    std::unique_ptr<kal::test::NetnsPair> net;
    std::optional<kal::test::Service> minidlna;
    std::string where;
    if (location.empty()) {
      net = std::make_unique<kal::test::NetnsPair>();
      if (!net->ready() || !net->enter_for_program().empty()) net.reset();
      const fs::path cache = env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
      const fs::path music = walk_tree(cache);
      const std::uint16_t port = net ? minidlna_port : static_cast<std::uint16_t>(kal::test::free_loopback_port());
      const std::string host = net ? kal::test::NetnsPair::second_ip : "127.0.0.1";
      location = fmt::format("http://{}:{}/rootDesc.xml", host, port);
      if (folder.empty()) folder = music_container;
      const auto start = Clock::now();
      minidlna.emplace(start_minidlna(net.get(), work.path(), music, port));
      wait_for_scan(client::Server{location}, work.path());
      where = fmt::format("minidlna over {} files ({}, scanned in {:.1f} s)", tree_files,
                          net ? "a network namespace pair" : "loopback",
                          std::chrono::duration<double>(Clock::now() - start).count());
    } else {
      if (folder.empty()) folder = "0";
      where = "a server of one's own";
    }
    std::printf("remote_walk_bench: %s, %s, container %s, load %s\n", where.c_str(), location.c_str(),
                folder.c_str(), kal::bench::load_average().c_str());

    const client::Server server{location};
    std::vector<Side> ours, gupnp;
    for (int round = 0; round < rounds; ++round) {
      ours.push_back(walk_ours(server, folder));
      if (!ours.back().ok) throw std::runtime_error("our walk: " + ours.back().error);
      // A second try when GUPnP could not start (its HTTP port, picked at random, may be taken).
      gupnp.push_back(walk_gupnp(location, folder, work.path()));
      if (!gupnp.back().ok) gupnp.back() = walk_gupnp(location, folder, work.path());
      const Side& a = ours.back();
      const Side& b = gupnp.back();
      std::printf("  round %d: ours %.1f ms (cpu %.1f ms; %zu songs, %zu containers), GUPnP %s\n", round + 1, a.ms,
                  a.cpu_ms, a.songs, a.containers,
                  b.ok ? fmt::format("{:.1f} ms (cpu {:.1f} ms; {} songs, {} containers)", b.ms, b.cpu_ms, b.songs,
                                     b.containers)
                             .c_str()
                       : ("failed: " + b.error).c_str());
    }
    const auto best = [](const std::vector<Side>& sides) {
      double v = 1e300;
      for (const auto& s : sides)
        if (s.ok) v = std::min(v, s.ms);
      return v;
    };
    const auto peak = [](const std::vector<Side>& sides) {
      long v = 0;
      for (const auto& s : sides)
        if (s.ok) v = std::max(v, s.peak_kib);
      return v;
    };
    const bool peer_ok = std::ranges::any_of(gupnp, &Side::ok);
    std::printf("\nremote_walk_bench: %zu songs in %zu containers (best of %d rounds)\n", ours[0].songs,
                ours[0].containers, rounds);
    std::printf("  %-36s %9.1f ms\n", "ours, catalog walk", best(ours));
    if (peer_ok) {
      std::printf("  %-36s %9.1f ms\n", "GUPnP (python3), the same walk", best(gupnp));
      std::printf("  %-36s %9.2f\n", "ratio ours / GUPnP", best(ours) / best(gupnp));
    } else {
      std::printf("  %-36s %12s  (%s)\n", "GUPnP (python3), the same walk", "failed", gupnp[0].error.c_str());
    }
    std::printf("  %-36s %9.1f MB over the resident set before\n", "peak memory, ours", peak(ours) / 1024.0);
    if (peer_ok)
      std::printf("  %-36s %9.1f MB over the resident set before\n", "peak memory, GUPnP", peak(gupnp) / 1024.0);
    const auto same = std::ranges::find_if(gupnp, &Side::ok);
    if (same != gupnp.end() && same->songs != ours[0].songs)
      std::printf("  songs differ: ours %zu, GUPnP %zu\n", ours[0].songs, same->songs);
    if (peer_ok)
      std::printf("  goal <= %.1f x GUPnP: %s\n", goal_ratio,
                  best(ours) <= goal_ratio * best(gupnp) ? "met" : "MISSED");
    if (minidlna) minidlna->stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "remote_walk_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
