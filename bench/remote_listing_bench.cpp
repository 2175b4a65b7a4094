// The Subsonic folder listing of 50,000 songs in 100 search3 pages of 500,
// pre-rendered as supysonic writes its entries and served on loopback by the
// test front (tests/support/subsonic_front.py), then the fingerprints of
// every song. Beside it, in the same run, curl fetches the same 100
// addresses in one `curl -K` process. Figures: the wall time of each (best
// of 3 alternated rounds), ours split into listing and fingerprints, and the
// peak resident set (ours over the listing, curl's whole process). Goal:
// listing and fingerprints within 1.5 × curl's time.
//   remote_listing_bench [--base URL --user U --password P [--folder ID]]
// lists a server of one's own instead (token login), the same way.
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "core/subsonic/catalog.hpp"
#include "core/subsonic/client.hpp"
#include "platform/json/text.hpp"
#include "support/process.hpp"
#include "support/subsonic_peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace client = kal::core::subsonic::client;
namespace catalog = kal::core::subsonic::catalog;
using Clock = std::chrono::steady_clock;

// 100 pages of 500 make the 50,000 songs. page_songs is also the step of songOffset, so it has to
// agree with the literal songCount of 500 in the addresses built for curl.
constexpr int pages = 100;
constexpr int page_songs = 500;
constexpr double goal_ratio = 1.5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads one line such as "VmRSS:   123456 kB": atol skips the blanks after the colon and stops
// before the unit, giving 123456. The colon in the key keeps a longer field name from matching.
// Returns -1 when no line has the field.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// One song entry as supysonic 0.7.2 writes it.
nlohmann::ordered_json entry(int i) {
  // Twelve songs share an album and the albums go round 900 artists: song 49,999 falls in album
  // 4166, by artist 566. Tracks 1 to 10 are on disc 1, tracks 11 and 12 on disc 2.
  const int album = i / 12;
  // ordered_json keeps the keys in the order written here, where plain nlohmann::json would sort
  // them.
  return {{"album", fmt::format("Album numéro {}", album)},
          {"albumId", fmt::format("2b1f9c3e-4a5d-4e6f-8a7b-{:012d}", album)},
          {"artist", fmt::format("Ärtiste {}", album % 900)},
          {"artistId", fmt::format("6c2d8e1f-0b3a-4c5d-9e8f-{:012d}", album % 900)},
          {"bitRate", 900 + i % 300},
          {"contentType", "audio/flac"},
          {"coverArt", fmt::format("2b1f9c3e-4a5d-4e6f-8a7b-{:012d}", album)},
          {"created", "2024-03-01T12:00:00"},
          {"discNumber", 1 + (i % 12) / 10},
          {"duration", 120 + i % 400},
          {"genre", "Rock"},
          {"id", fmt::format("0a8e7a5d-06ed-4671-9b35-{:012d}", i)},
          {"isDir", false},
          {"isVideo", false},
          {"parent", fmt::format("{}", 1000 + album)},
          {"path", fmt::format("Ärtiste {}/Album numéro {}/{:02d} Chanson {}.flac", album % 900, album, 1 + i % 12, i)},
          {"size", 20'000'000 + i},
          {"suffix", "flac"},
          {"title", fmt::format("Chanson {} — été", i)},
          {"track", 1 + i % 12},
          {"type", "music"},
          {"year", 1970 + album % 50}};
}

struct Round {
  double list_ms = 0, print_ms = 0, curl_ms = 0;
  std::size_t songs = 0;
  long ours_peak_kib = 0, curl_peak_kib = 0;
  bool curl_ok = false;
};

// curl -K over `urls`, its wall time and peak resident set.
void run_curl(const fs::path& config, Round& r) {
  // The clock runs from before the spawn until the child is reaped, so curl's start and exit count
  // in its time.
  const auto start = Clock::now();
  const auto reaped =
      kal::bench::reap_child(kal::bench::spawn_child({"/usr/bin/curl", "-s", "-K", config.string()}, nullptr));
  r.curl_ms = ms_since(start);
  r.curl_ok = reaped.ok;
  r.curl_peak_kib = static_cast<long>(reaped.peak_rss_mb * 1024.0);
}

}  // namespace

// Exit status 1 means that the listing failed or a count did not add up; a missed goal is only
// printed.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string base, user = "bench", password = "mot de passe", folder = "1";
  // Arguments are taken in pairs of flag and value. An unknown flag is passed over with its value,
  // and a last flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--base") base = argv[i + 1];
    else if (flag == "--user") user = argv[i + 1];
    else if (flag == "--password") password = argv[i + 1];
    else if (flag == "--folder") folder = argv[i + 1];
  }
  kal::test::TempDir dir;
  // Stays null when --base is given. It is held at this level because both the listing and curl
  // need the front in every round, and it is destroyed before the folder that holds its pages.
  // page_texts likewise stays empty with --base, which turns off the in-memory measure.
  std::unique_ptr<kal::test::SubsonicFront> front;
  std::vector<std::string> page_texts;
  if (base.empty()) {
    front = std::make_unique<kal::test::SubsonicFront>(dir.path() / "front", "http://127.0.0.1:9", user, password, "");
    nlohmann::json page_files = nlohmann::json::object();
    std::size_t bytes = 0;
    for (int p = 0; p < pages; ++p) {
      nlohmann::ordered_json songs = nlohmann::ordered_json::array();
      for (int i = 0; i < page_songs; ++i) songs.push_back(entry(p * page_songs + i));
      const std::string text =
          nlohmann::ordered_json{{"subsonic-response",
                                  {{"searchResult3", {{"song", songs}}}, {"status", "ok"}, {"version", "1.10.2"}}}}
              .dump();
      bytes += text.size();
      page_texts.push_back(text);
      const fs::path file = dir.path() / fmt::format("page{}.json", p);
      std::ofstream(file, std::ios::binary) << text;
      // Pages are keyed by the songOffset that asks for them: page 3 is stored under "1500".
      page_files[std::to_string(p * page_songs)] = file.string();
    }
    front->script(nlohmann::json{{"search3", {{"pages_by", "songOffset"}, {"pages", page_files}}}}.dump());
    base = front->base();
    std::printf("%d pages of %d songs, %.1f MB of JSON, served by the test front on 127.0.0.1\n", pages, page_songs,
                static_cast<double>(bytes) / 1e6);
  } else {
    std::printf("server of one's own: %s, folder %s\n", base.c_str(), folder.c_str());
  }
  const client::Server server{client::trim_base(base), client::Auth::from_password(user, password)};

  std::vector<Round> rounds;
  std::vector<std::string> urls;
  for (int round = 0; round < 3; ++round) {
    Round r;
    // On Linux, writing 5 here resets VmHWM to the current resident set. Without it, a later round
    // would report the peak of an earlier one. The temporary stream is flushed at the end of the
    // statement, before VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    // Counts the progress callbacks, taken below as the number of requests: 100 of them give curl
    // the offsets 0 to 49,500.
    std::size_t calls = 0;
    const auto start = Clock::now();
    auto songs = catalog::all_songs(server, folder, [&](std::size_t) { ++calls; });
    r.list_ms = ms_since(start);
    if (!songs) {
      std::fprintf(stderr, "listing: %s\n", songs.error().c_str());
      return 1;
    }
    const auto print_start = Clock::now();
    std::size_t hex = 0;
    // Summing the lengths makes use of every fingerprint and allows the check below: at 32
    // characters each, 50,000 songs must give 1,600,000.
    for (const auto& song : *songs) hex += song.fingerprint().size();
    r.print_ms = ms_since(print_start);
    // Read while the songs are still held and after the fingerprints, so it covers both steps.
    // Subtracting the earlier resident set leaves out the page texts already in memory.
    r.ours_peak_kib = status_kib("VmHWM") - before;
    r.songs = songs->size();
    if (hex != 32 * songs->size()) return 1;
    // Built in the first round only and outside the timed parts; later rounds reuse the same
    // addresses.
    if (urls.empty()) {
      // The addresses the listing asked, with the same login.
      for (std::size_t c = 0; c < calls; ++c) {
        const std::pair<std::string, std::string> params[] = {
            {"query", ""},         {"artistCount", "0"}, {"albumCount", "0"}, {"songCount", "500"},
            {"songOffset", std::to_string(c * page_songs)}, {"musicFolderId", folder}};
        urls.push_back(*server.url("search3", params));
      }
    }
    // Lets go of the listing before curl is timed.
    songs = {};
    const fs::path config = dir.path() / "curl.cfg";
    {
      // The inner scope closes the file, so the whole configuration is on disk when curl opens it.
      // Each address has its own output line because curl applies an output to one address only.
      std::ofstream out(config);
      for (const auto& url : urls) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    run_curl(config, r);
    rounds.push_back(r);
  }
  // The same pages parsed and read in memory, without the transfer.
  double memory_ms = 1e300;
  // With --base there are no page texts, so the loop is skipped and memory_ms keeps its starting
  // value, which is then not printed.
  for (int round = 0; round < 3 && !page_texts.empty(); ++round) {
    const auto start = Clock::now();
    std::size_t n = 0;
    for (const auto& text : page_texts) {
      // C++ has no arrays of length zero, so an array of one element backs a span of length 0.
      static constexpr std::string_view none[] = {""};
      auto value = kal::platform::json::parse(text, std::span<const std::string_view>(none, 0));
      auto inner = client::unwrap_response(std::move(*value));
      const auto& list = (*inner)["searchResult3"]["song"];
      n += catalog::songs_of(&list).size();
    }
    memory_ms = std::min(memory_ms, ms_since(start));
    // Every page must yield all its songs, 50,000 in total, or the time would stand for less work
    // than the listing did.
    if (n != static_cast<std::size_t>(pages * page_songs)) return 1;
  }
  // Takes the smallest value over the rounds, the one least disturbed by other load. rounds is
  // never empty here, since each round either adds its figures or ends the program.
  const auto best = [&](auto field) {
    double v = 1e300;
    for (const auto& r : rounds) v = std::min(v, field(r));
    return v;
  };
  // The sum is formed within each round before the smallest is taken, so the parts may come from
  // other rounds: 100 + 20 and 90 + 40 give 120 for ours, but 90 for the listing and 20 for the
  // fingerprints.
  const double ours = best([](const Round& r) { return r.list_ms + r.print_ms; });
  const double list = best([](const Round& r) { return r.list_ms; });
  const double print = best([](const Round& r) { return r.print_ms; });
  const double curl = best([](const Round& r) { return r.curl_ms; });
  // Memory takes the largest round, unlike the times, since a peak has to cover the worst case.
  long ours_peak = 0, curl_peak = 0;
  for (const auto& r : rounds) {
    ours_peak = std::max(ours_peak, r.ours_peak_kib);
    curl_peak = std::max(curl_peak, r.curl_peak_kib);
  }
  std::printf("\nremote_listing_bench: %zu songs in %zu requests (best of %zu rounds)\n", rounds[0].songs,
              urls.size(), rounds.size());
  std::printf("  %-36s %9.1f ms  (listing %.1f, fingerprints %.1f)\n", "ours, listing + fingerprints", ours, list,
              print);
  if (!page_texts.empty())
    std::printf("  %-36s %9.1f ms\n", "of which, parse + read in memory", memory_ms);
  std::printf("  %-36s %9.1f ms  (%s)\n", "curl -K, the same addresses", curl, rounds[0].curl_ok ? "ok" : "failed");
  std::printf("  %-36s %9.2f\n", "ratio ours / curl", ours / curl);
  std::printf("  %-36s %9.1f MB over the resident set before\n", "peak memory, ours", ours_peak / 1024.0);
  std::printf("  %-36s %9.1f MB (whole process)\n", "peak memory, curl", curl_peak / 1024.0);
  // The best times are compared even if they come from different rounds: with curl at 400 ms, ours
  // may take up to 600 ms.
  std::printf("  goal <= %.1f x curl: %s\n", goal_ratio, ours <= goal_ratio * curl ? "met" : "MISSED");
  return 0;
}
