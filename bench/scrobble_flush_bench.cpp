// The listen queue's delivery, against the stand-in of both services:
// - 10,000 listens per service drained by flush (ListenBrainz in batches of
//   1000, Last.fm of 50) beside one curl process posting the same bodies
//   (`curl -K`, one connection); goal: within 1.2× of curl;
// - one batch of 1000 rows read and deleted in a queue of 100,000 rows, in one
//   transaction, beside the same rows deleted one statement at a time;
//   goal: under 20 ms.
// Each figure is the median of three runs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "core/scrobble/hosts.hpp"
#include "core/scrobble/lastfm.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "repository/scrobble/scrobble_repository.hpp"
#include "service/scrobble/scrobble_service.hpp"
#include "support/app_state.hpp"
#include "support/fake_scrobble.hpp"
#include "support/process.hpp"

namespace {

namespace bench = kal::bench;
namespace db = kal::platform::db;
namespace scrobble_service = kal::service::scrobble_service;
using kal::repository::scrobble::ScrobbleRepository;

// Also the step between the start times of successive runs. At the batch sizes above it makes 10
// requests for ListenBrainz and 200 for Last.fm.
constexpr int listens = 10'000;
constexpr int runs = 3;

// Turns a database error into an exception, so a failed step ends the benchmark instead of giving
// a false figure. It also serves as the one-statement-at-a-time side of the last measurement.
void run_sql(db::Pool& pool, const std::string& text) {
  if (auto r = db::Query(text).run(pool); !r) throw std::runtime_error(r.error().text());
}

// Inserts all n rows in one transaction, as a commit per row would make the setup slow. Listen
// times run from `from` to from + n - 1, so they do not repeat within a call.
void queue(db::Pool& pool, std::int64_t profile, const std::string& service, int n, std::int64_t from) {
  auto done = db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    for (int i = 0; i < n; ++i) {
      // Artists repeat after 97 rows (row 97 is "Artist 0" again), while titles stay distinct.
      kal::entity::scrobble::Listen l{"Artist " + std::to_string(i % 97), "Title " + std::to_string(i), "Album",
                                      215'000, from + i};
      if (auto r = ScrobbleRepository::insert_listen(tx, profile, service, l); !r) return r;
    }
    return {};
  });
  if (!done) throw std::runtime_error(done.error().text());
}

// Seconds of one curl process posting every body of `bodies` to `url`.
double curl_posts(const std::filesystem::path& dir, const std::string& url, const std::vector<std::string>& bodies,
                  const std::vector<std::string>& headers) {
  std::ofstream config(dir / "curl.cfg");
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto file = dir / fmt::format("body{}", i);
    // The unnamed stream closes at the end of this statement, so the body is complete on disk
    // before curl starts. data-binary then sends it byte for byte, line ends included.
    std::ofstream(file, std::ios::binary) << bodies[i];
    // "next" starts a new transfer with its options reset, so the output, silent and header lines
    // have to be written again for each body.
    if (i > 0) config << "next\n";
    config << "url = \"" << url << "\"\n" << "data-binary = \"@" << file.string() << "\"\n"
           << "output = \"/dev/null\"\nsilent\n";
    for (const auto& h : headers) config << "header = \"" << h << "\"\n";
  }
  // Flushes the configuration before curl reads it. Writing the files stays outside the timed
  // part, which covers just the curl process.
  config.close();
  auto start = bench::Clock::now();
  auto r = kal::test::run_process({"/usr/bin/curl", "-K", (dir / "curl.cfg").string()}, {"PATH=/usr/bin:/bin"},
                                  std::chrono::minutes(10));
  if (r.status != 0) throw std::runtime_error("curl failed: " + r.err);
  return bench::ms_since(start) / 1000.0;
}

}  // namespace

int main() {
  kal::test::TempDir dir;
  // Both variables are set before the app state is opened: data goes to the temporary folder, and
  // the bus address leads nowhere, so the desktop session is left out of the run.
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  auto state = kal::test::open_app_state(dir.path());
  auto& pool = *state.pool;
  kal::test::FakeScrobble fake(dir.path());
  // These values have to match the rest of the setup: the application key and secret set below,
  // and the session "sk" and token "tok" stored with the two accounts.
  fake.configure({{"lastfm_keys", {{"appkey", "appsecret"}}},
                  {"lastfm_sessions", {{"sk", {{"user", "ana"}, {"key", "appkey"}}}}},
                  {"lb_tokens", {{"tok", "ana"}}}});
  kal::core::scrobble::set_hosts({fake.base(), fake.base(), fake.base()});
  kal::core::scrobble::lastfm::set_builtin_values("appkey", "appsecret");
  // Accounts, queued rows and flushes below all use this profile's id, 2.
  run_sql(pool, "INSERT INTO profil (id, name) VALUES (2, 'bench')");
  for (const char* service : {"listenbrainz", "lastfm"}) {
    auto r = scrobble_service::upsert_account(pool, 2, service, std::string(service) == "lastfm" ? "sk" : "tok", "ana",
                                              std::nullopt);
    if (!r) throw std::runtime_error(r.error());
  }
  std::printf("load: %s\n", bench::load_average_line().c_str());

  std::printf("%-44s %10s %10s %7s\n", "drain of 10,000 listens", "curl s", "ours s", "ratio");
  for (std::string service : {"listenbrainz", "lastfm"}) {
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
      // Each run starts from an empty queue, so flush has just this run's listens of this service
      // to send.
      run_sql(pool, "DELETE FROM scrobble_queue");
      // Start times move on with each run: run 0 begins at 1,700,000,000 and run 1 at
      // 1,700,010,000, so no listen time is used twice for a service.
      queue(pool, 2, service, listens, 1'700'000'000 + run * listens);
      const std::size_t before = fake.state()["bodies"][service].size();
      auto start = bench::Clock::now();
      scrobble_service::flush(state.pool, 2);
      ours.push_back(bench::ms_since(start) / 1000.0);
      auto seen = fake.state()["bodies"][service];
      // curl gets the very bodies that flush sent, so both sides post the same bytes in the same
      // number of requests.
      std::vector<std::string> bodies;
      for (std::size_t i = before; i < seen.size(); ++i) bodies.push_back(seen[i].get<std::string>());
      // With nothing sent, curl would have no work and the ratio would mean nothing.
      if (bodies.empty()) throw std::runtime_error("nothing was sent to " + service);
      // Last.fm takes form data, with the session already inside the body; ListenBrainz takes JSON
      // and needs its token in a header.
      theirs.push_back(service == "lastfm"
                           ? curl_posts(dir.path(), fake.base() + "/2.0/", bodies,
                                        {"Content-Type: application/x-www-form-urlencoded"})
                           : curl_posts(dir.path(), fake.base() + "/1/submit-listens", bodies,
                                        {"Authorization: Token tok", "Content-Type: application/json"}));
    }
    // With medians of 1.1 s for ours and 1.0 s for curl the ratio is 1.10 and prints "ok"; at 1.3
    // s it prints "OVER". The verdict is only printed and does not change the exit status.
    double o = bench::median(ours), t = bench::median(theirs);
    std::printf("%-44s %10.2f %10.2f %7.2f  %s (goal 1.2)\n", service.c_str(), t, o, o / t,
                o <= 1.2 * t ? "ok" : "OVER");
  }

  // One batch in a queue of 100,000 rows.
  run_sql(pool, "DELETE FROM scrobble_queue");
  // The queue is filled once for all runs. Each run removes 1000 rows in each of the two ways, so
  // it shrinks from 100,000 to 94,000 rows in the end.
  queue(pool, 2, "listenbrainz", 100'000, 1'600'000'000);
  std::vector<double> batch, by_row;
  for (int run = 0; run < runs; ++run) {
    auto start = bench::Clock::now();
    auto rows = ScrobbleRepository::find_pending(pool, 2, "listenbrainz", 1000).value();
    std::vector<std::int64_t> ids;
    // The first member of each pending entry is the row's id, the key by which both ways delete.
    for (const auto& r : rows) ids.push_back(r.first);
    if (!ScrobbleRepository::delete_listens(pool, ids)) throw std::runtime_error("delete failed");
    batch.push_back(bench::ms_since(start));

    start = bench::Clock::now();
    // Read again because the rows of the first half are gone. This read is timed too, so both
    // sides cover one read and 1000 deletions.
    rows = ScrobbleRepository::find_pending(pool, 2, "listenbrainz", 1000).value();
    for (const auto& r : rows) run_sql(pool, fmt::format("DELETE FROM scrobble_queue WHERE id = {}", r.first));
    by_row.push_back(bench::ms_since(start));
  }
  // These times stay in milliseconds, unlike the drain's, so the goal of 20.0 is in milliseconds
  // as well.
  bench::goal_line("1000 of 100,000 rows read and deleted", bench::median(by_row), bench::median(batch), 20.0,
                   "row by row beside one transaction");
  return 0;
}
