// The Jellyfin folder listing of 50,000 songs in 100 pages of 500 from the
// stand-in of tests/support/fake_jellyfin.py on loopback, then the
// fingerprints of every song. Beside it, in the same run, curl fetches the
// same 100 addresses with the same header in one `curl -K` process. Figures:
// the wall time of each (best of 3 alternated rounds), ours split into
// listing and fingerprints. Goal: within 1.5 × curl's time. The stand-in
// renders every page as it is asked, the same work for both.
//   jellyfin_listing_bench [--base URL --user U --password P [--folder ID]]
// lists a server of one's own instead (password login), the same way.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "core/jellyfin/catalog.hpp"
#include "core/jellyfin/client.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace client = kal::core::jellyfin::client;
namespace catalog = kal::core::jellyfin::catalog;
using Clock = std::chrono::steady_clock;

constexpr int songs_in_folder = 50'000;
constexpr double goal_ratio = 1.5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// curl -K over the pages' addresses: its wall time, and whether every answer
// was a 200 (each status written to `codes`).
double run_curl(const fs::path& config, const fs::path& codes, std::size_t requests, bool& ok) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, codes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  ok = kal::bench::reap_child(kal::bench::spawn_child({"/usr/bin/curl", "-s", "-K", config.string()}, &actions)).ok;
  const double ms = ms_since(start);
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(codes);
  std::size_t answered = 0;
  for (std::string line; std::getline(in, line);) answered += line == "200";
  ok = ok && answered == requests;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string base, user = "bench", password = "mot de passe", folder = "bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--base") base = argv[i + 1];
    else if (flag == "--user") user = argv[i + 1];
    else if (flag == "--password") password = argv[i + 1];
    else if (flag == "--folder") folder = argv[i + 1];
  }
  kal::test::TempDir dir;
  std::unique_ptr<kal::test::FakeJellyfin> peer;
  if (base.empty()) {
    peer = std::make_unique<kal::test::FakeJellyfin>(
        dir.path() / "jellyfin",
        nlohmann::json{{"users", {{{"Name", user}, {"Id", "b0b0"}, {"Password", password}}}},
                       {"folders", {{folder, {{"count", songs_in_folder}}}}}});
    base = peer->base();
    std::printf("%d songs in pages of 500, rendered by the stand-in on 127.0.0.1\n", songs_in_folder);
  } else {
    std::printf("server of one's own: %s, folder %s\n", base.c_str(), folder.c_str());
  }
  auto server = client::Server::login(client::trim_base(base), user, password, std::nullopt);
  if (!server) {
    std::fprintf(stderr, "login: %s\n", server.error().c_str());
    return 1;
  }
  double best_ours = 1e300, best_list = 1e300, best_print = 1e300, best_curl = 1e300;
  std::size_t count = 0, requests = 0;
  bool curl_ok = false;
  const fs::path config = dir.path() / "curl.cfg";
  for (int round = 0; round < 3; ++round) {
    std::size_t calls = 0;
    const auto start = Clock::now();
    auto songs = catalog::all_songs(*server, folder, [&](std::size_t) { ++calls; });
    const double list = ms_since(start);
    if (!songs) {
      std::fprintf(stderr, "listing: %s\n", songs.error().c_str());
      return 1;
    }
    const auto print_start = Clock::now();
    std::size_t hex = 0;
    for (const auto& song : *songs) hex += song.fingerprint().size();
    const double print = ms_since(print_start);
    if (hex != 32 * songs->size()) return 1;
    count = songs->size();
    requests = calls;
    best_list = std::min(best_list, list);
    best_print = std::min(best_print, print);
    best_ours = std::min(best_ours, list + print);
    if (round == 0) {
      std::ofstream out(config);
      // std::quoted escapes as curl's config files want: the header's own quotes.
      out << "header = " << std::quoted("Authorization: " + client::authorization(server->token)) << "\n"
          << "write-out = \"%{http_code}\\n\"\n";
      for (std::size_t c = 0; c < calls; ++c) {
        const std::pair<std::string, std::string> query[] = {
            {"ParentId", folder}, {"IncludeItemTypes", "Audio"}, {"Recursive", "true"},
            {"Fields", "MediaSources,Path,Genres,ProductionYear,ParentIndexNumber,IndexNumber,UserData,AlbumArtists,Artists"},
            {"StartIndex", std::to_string(c * 500)}, {"Limit", "500"}, {"SortBy", "SortName"}};
        // The address without its "api_key": the header carries the token.
        std::string url = *client::Server{server->base, "", server->user_id, false}.url(
            "/Users/" + server->user_id + "/Items", query);
        url.resize(url.rfind("&api_key="));
        out << "url = " << std::quoted(url) << "\noutput = \"/dev/null\"\n";
      }
    }
    best_curl = std::min(best_curl, run_curl(config, dir.path() / "codes.txt", requests, curl_ok));
  }
  std::printf("\njellyfin_listing_bench: %zu songs in %zu requests (best of 3 rounds)\n", count, requests);
  std::printf("  %-36s %9.1f ms  (listing %.1f, fingerprints %.1f)\n", "ours, listing + fingerprints", best_ours,
              best_list, best_print);
  std::printf("  %-36s %9.1f ms  (%s)\n", "curl -K, the same addresses", best_curl, curl_ok ? "ok" : "failed");
  std::printf("  %-36s %9.2f\n", "ratio ours / curl", best_ours / best_curl);
  if (curl_ok)
    std::printf("  goal <= %.1f x curl: %s\n", goal_ratio, best_ours <= goal_ratio * best_curl ? "met" : "MISSED");
  else
    std::printf("  goal <= %.1f x curl: not measured, curl was not answered 200 each time\n", goal_ratio);
  return 0;
}
