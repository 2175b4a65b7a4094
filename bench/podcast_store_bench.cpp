// The podcast store at 200 shows of 500 episodes (100,000 readable paths):
// the page's list reads beside the sqlite3 tool running the same statements
// on the same file, the episode lookup by path playback makes, a path
// assignment against every taken path; then a 10,000-item subscription and
// a refresh of 200 unchanged feeds from python's file server on loopback.
// Goals: list reads under 30 ms, the lookup under 20 µs, the subscription
// under 1.5 s, an unchanged show under 5 ms.
#include <fmt/core.h>

#include <cstdlib>
#include <fstream>

#include "bench_support.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/paths/paths.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/podcast_service.hpp"
#include "service/podcast/refresh.hpp"
#include "service/podcast/subscription.hpp"
#include "support/feed_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace bench = kal::bench;
namespace podcast = kal::service::podcast;
using kal::repository::podcast::PodcastRepository;

// 200 shows of 500 episodes give the 100,000 rows. shows is also the number of small feeds and the
// divisor of the refresh figure, while the labels, the show ids and the path looked up below are
// literals that have to be changed along with these two.
constexpr int shows = 200;
constexpr int per_show = 500;
constexpr int runs = 9;

// Recursive queries number the shows from 1 and the episodes from 0, so episode i belongs to show
// i / 500 + 1: episode 74800 gives 149 + 1 = show 150. Multiplying by 37 modulo 200,000 gives each
// episode its own minute, out of insertion order, so sorting by date has real work to do. Every
// episode gets a local_path, but only each tenth a file_path, which makes the 10,000 downloads.
void seed(kal::platform::db::Pool& pool) {
  const std::string dir = (kal::platform::paths::app_data_dir() / "podcasts").string();
  kal::test::exec(pool, "INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user');");
  kal::test::exec(pool, fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})"
      " INSERT INTO podcasts (id, profil_id, feed_url, title) SELECT i, 2, 'http://h/' || i, 'Show ' || i FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} * {1} - 1)"
      " INSERT INTO podcast_episodes (podcast_id, guid, title, audio_url, published_at, position, played, is_new,"
      " summary, local_path, file_path)"
      " SELECT i / {1} + 1, 'g' || i, 'Episode ' || i, 'http://h/e' || i || '.mp3',"
      " datetime('2020-01-01', '+' || (i * 37 % 200000) || ' minutes'), (i % 7 = 0) * 12.5, i % 3 = 0, i % 5 = 0,"
      " 'A short summary of the episode', '{2}/Show ' || (i / {1} + 1) || '/' || i || '.mp3',"
      " CASE WHEN i % 10 = 0 THEN '{2}/Show ' || (i / {1} + 1) || '/' || i || '.mp3' END FROM n;",
      shows, per_show, dir));
}

// The guid joins seed and item number, so feeds with different seeds share none: feed_text(20, 3)
// yields 3-0 to 3-19. The text depends on the arguments alone.
std::string feed_text(int items, int seed) {
  std::string xml = "<rss version=\"2.0\"><channel><title>Feed " + std::to_string(seed) + "</title>";
  for (int i = 0; i < items; ++i)
    xml += fmt::format(
        "<item><guid>{0}-{1}</guid><title>Episode {1}</title><pubDate>Mon, 05 Jan 2026 10:00:00 +0000</pubDate>"
        "<description><![CDATA[<p>Notes of episode {1}, with a link.</p>]]></description>"
        "<enclosure url=\"e{1}.mp3\" type=\"audio/mpeg\" length=\"1000\"/></item>",
        seed, i);
  return xml + "</channel></rss>";
}

void run() {
  // Declared first and therefore destroyed last, after the pool and the file server that use files
  // inside it.
  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const fs::path file = dir.path() / "kalvestra.db";
  auto pool = kal::test::open_program_database(file);
  // Seeding has to follow the change of XDG_DATA_HOME, because the stored paths and the one looked
  // up later both start from app_data_dir() and must agree to the letter.
  seed(*pool);
  fmt::print("podcast store: {} shows × {} episodes; load {}\n", shows, per_show, bench::load_average_line());

  bench::Capture capture(pool->connect_options());
  struct Read {
    const char* what;
    std::function<void(kal::platform::db::Executor)> body;
  } reads[] = {
      {"find_by_profile", [](auto ex) { (void)PodcastRepository::find_by_profile(ex, 2); }},
      {"latest (20)", [](auto ex) { (void)PodcastRepository::latest(ex, 2, 20); }},
      {"episodes (500)", [](auto ex) { (void)PodcastRepository::episodes(ex, 77); }},
      {"downloads (10,000)", [](auto ex) { (void)PodcastRepository::downloads(ex, 2, std::nullopt); }},
  };
  for (const Read& r : reads) {
    // One untimed pass through the capturing pool collects the statements for the sqlite3 tool.
    // Our own timing then uses the plain pool, so the cost of capturing stays out of it.
    r.body(*capture.pool());
    const auto statements = capture.take();
    const double tool = bench::sqlite3_tool_ms(file, statements, dir.path(), runs);
    const double ours = bench::time_ms(runs, [&] { r.body(*pool); });
    bench::goal_line(r.what, tool, ours, 30, "");
  }

  // The lookup by path of every episode opening and position save.
  const std::string path =
      (kal::platform::paths::app_data_dir() / "podcasts" / "Show 150" / "74800.mp3").string();
  // A single call is too short to time alone, so one pair of clock readings spans the whole loop:
  // 2,000 ms in total would be 2 µs a call.
  constexpr int calls = 1'000'000;
  const auto start = bench::Clock::now();
  for (int i = 0; i < calls; ++i) (void)podcast::episode_by_path(*pool, path);
  const double per_call_us = bench::ms_since(start) * 1000.0 / calls;
  fmt::print("{:<28} {:>10.2f} µs a call ({} calls){}\n", "find_by_path", per_call_us, calls,
             per_call_us < 20 ? "" : "  ABOVE GOAL 20 µs");

  // 500 paths chosen against the 100,000 taken ones.
  std::vector<double> assign;
  for (int run = 0; run < 3; ++run) {
    // Clears the 500 paths of show 3 before each round, outside the timed part, so that every
    // round has the same assignment to do while the other shows keep their 99,500 paths.
    kal::test::exec(*pool, "UPDATE podcast_episodes SET local_path = NULL WHERE podcast_id = 3");
    const auto t = bench::Clock::now();
    if (auto done = PodcastRepository::assign_paths(*pool, 3); !done) throw std::runtime_error(done.error().text());
    assign.push_back(bench::ms_since(t));
  }
  fmt::print("{:<28} {:>10.2f} ms (500 paths against 100,000)\n", "assign_paths", bench::median(assign));

  // Subscription and refresh from loopback.
  const fs::path www = dir.path() / "www";
  fs::create_directories(www);
  // The temporary stream closes at the end of the statement, so each feed is complete on disk
  // before the server starts. Seed 0 is left to the big feed, as the small ones count from 1.
  std::ofstream(www / "big.xml") << feed_text(10'000, 0);
  for (int i = 1; i <= shows; ++i) std::ofstream(www / fmt::format("f{}.xml", i)) << feed_text(20, i);
  kal::test::FeedServer server(www, dir.path());
  podcast::ENABLED = true;
  const auto t = bench::Clock::now();
  bench::check(podcast::subscribe(*pool, server.base() + "/big.xml", 2));
  const double subscription = bench::ms_since(t);
  fmt::print("{:<28} {:>10.1f} ms (10,000 items){}\n", "subscription", subscription,
             subscription < 1500 ? "" : "  ABOVE GOAL 1500 ms");
  // A profile of its own lets the next DELETE tell these 200 feeds from all the rest.
  kal::test::exec(*pool, "INSERT INTO profil (id, name, role) VALUES (4, 'P4', 'user')");
  for (int i = 1; i <= shows; ++i) bench::check(podcast::subscribe(*pool, server.base() + fmt::format("/f{}.xml", i), 4));
  // refresh_all is given no profile, so the seeded shows, whose addresses no server here answers,
  // and the big feed must go first. Otherwise they would join the timed refresh and the division
  // by shows would no longer give the cost of one feed.
  kal::test::exec(*pool, "DELETE FROM podcasts WHERE profil_id <> 4");
  const auto r = bench::Clock::now();
  // The feed files have not been rewritten since they were subscribed to, so this measures the
  // unchanged case.
  const auto found = bench::check(podcast::refresh_all(*pool));
  const double per_show_ms = bench::ms_since(r) / shows;
  fmt::print("{:<28} {:>10.2f} ms a show ({} unchanged feeds, {} new){}\n", "refresh_all", per_show_ms, shows, found,
             per_show_ms < 5 ? "" : "  ABOVE GOAL 5 ms");
  pool->close();
}

}  // namespace

// Caught here so that the folder and the file server go on any failure.
int main() {
  // Without a handler, C++ may end the program without unwinding the stack, and the destructors in
  // run() would not be certain to run.
  try {
    run();
  } catch (const std::exception& e) {
    fmt::print(stderr, "podcast_store_bench: {}\n", e.what());
    // Status 1 stands for an exception; a missed goal only adds its mark to the printed line.
    return 1;
  }
  return 0;
}
