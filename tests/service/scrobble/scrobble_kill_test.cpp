// Listens recorded and delivered by a child process killed with SIGKILL at
// random moments: none is lost, and one is sent twice only when the kill
// came after its batch was accepted and before the batch left the queue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <fmt/ranges.h>

#include "scrobble_fixture.hpp"
#include "support/planted_files.hpp"

namespace {

namespace scrobble_service = kal::service::scrobble_service;
using Fixture = kal::test::ScrobbleFixture;

constexpr int kills = 40;
constexpr int per_run = 300;
constexpr std::int64_t epoch = 1'700'000'000;
constexpr double stamp_lag = 2.0;  // seconds

double monotonic_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST_F(Fixture, KilledDeliveriesLoseNothing) {
  for (int i = 0; i < per_run; ++i) {
    kal::entity::library::LibraryCacheCreate row;
    row.path = "/music/" + std::to_string(i) + ".flac";
    row.artist = "Artist";
    row.title = "t" + std::to_string(i);
    cache(row);
  }
  connect(2, "listenbrainz", "tok2");
  connect(2, "lastfm", "sk2");
  fake.configure({{"delay", {0.05, 0.2}}});
  auto env = kal::test::isolated_env(dir.path());
  kal::test::set_env(env, "XDG_DATA_HOME", (dir.path() / "data").string());

  std::mt19937 random(20261229);
  std::uniform_int_distribution<int> moment_ms(0, 2500);
  std::vector<double> kill_times;
  for (int run = 0; run < kills; ++run) {
    const pid_t pid = kal::test::spawn_quiet({std::string(KAL_BINARY_DIR) + "/tests/kal_scrobble",
                                              (dir.path() / "kalvestra.db").string(), fake.base(),
                                              std::to_string(epoch + run * 1000), std::to_string(per_run)},
                                             env);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    kill_times.push_back(monotonic_now());
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  fake.configure({{"delay", nullptr}});
  scrobble_service::flush_all(pool);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_queue"), 0);

  const auto seen = fake.state();
  for (std::string service : {"listenbrainz", "lastfm"}) {
    // Per run, the listens accepted are the first ones recorded, without a gap.
    std::map<int, std::set<int>> by_run;
    for (const auto& [key, n] : seen["counts"][service].items()) {
      const std::int64_t at = std::stoll(key.substr(0, key.find('|')));
      by_run[int((at - epoch) / 1000)].insert(int((at - epoch) % 1000));
    }
    std::size_t total = 0;
    for (const auto& [run, indexes] : by_run) {
      EXPECT_EQ(*indexes.rbegin() + 1, int(indexes.size())) << service << " run " << run;
      total += indexes.size();
    }
    EXPECT_GT(total, 0u);
    // A listen accepted again was first accepted in the last batch a killed
    // child sent. The stand-in stamps a request when its thread reads it,
    // which under load may come after the kill: the batches stamped within
    // `stamp_lag` after a kill count as sent before it too.
    std::vector<std::pair<double, const kal::platform::json::Json*>> accepted;
    for (const auto& r : seen["requests"]) {
      if (r["service"] == service && r["outcome"] == "accepted") accepted.emplace_back(r["arrived"].get<double>(), &r);
    }
    std::set<std::size_t> last_before_kill;
    for (double k : kill_times) {
      std::size_t last = accepted.size();
      for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (accepted[i].first < k) last = i;
        if (accepted[i].first >= k && accepted[i].first < k + stamp_lag) last_before_kill.insert(i);
      }
      if (last < accepted.size()) last_before_kill.insert(last);
    }
    std::map<std::string, std::size_t> first_request;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      for (const auto& key : (*accepted[i].second)["keys"]) {
        auto [it, fresh] = first_request.emplace(key.get<std::string>(), i);
        if (!fresh) {
          EXPECT_TRUE(last_before_kill.contains(it->second))
              << service << " " << it->first << " first in request " << it->second << " at "
              << fmt::format("{:.3f}", accepted[it->second].first) << " again in " << i << " at "
              << fmt::format("{:.3f}", accepted[i].first) << "; kills " << fmt::format("{:.3f}", fmt::join(kill_times, " "))
              << "; " << (*accepted[it->second].second)["items"] << " " << (*accepted[i].second)["items"];
          it->second = i;
        }
      }
    }
  }
}

}  // namespace
